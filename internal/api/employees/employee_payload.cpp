/*
 * Turns an employee record into its JSON answer, combining stored values with two that are worked
 * out on each call. The effective toolbox comes from the stored one, the plugins and the role; the
 * locked names come from the role alone. Neither is written back to the employee.
 */
#include "internal/api/employees/employee_payload.h"

#include "internal/base/json.h"
#include "internal/roletools/policy.h"
#include "internal/roletools/toolbox.h"

namespace velmar::api::employees {

std::vector<std::string> employeeLockedToolNames(std::string_view role) {
  std::vector<std::string> names;
  // Walking the policy table, rather than a list kept per role, is what gives the names their
  // order.
  for (const roletools::Policy& policy : roletools::Policies()) {
    if (roletools::Required(role, policy.Name)) names.push_back(policy.Name);
  }
  return names;
}

domain::AgentToolboxConfig employeeEffectiveToolbox(const std::vector<domain::PluginInstallation>& installations,
                                                    const domain::Employee& employee) {
  const domain::AgentToolboxConfig stored =
      employee.RuntimeConfig ? employee.RuntimeConfig->Toolbox : domain::AgentToolboxConfig{};
  // Plugins are applied before the role is resolved, so the role's rules also see what the plugins
  // changed.
  const domain::AgentToolboxConfig with_plugins = domain::ApplyPluginCapabilities(stored, installations);
  return roletools::EffectiveToolbox(employee.Role, with_plugins.ToolGroups, with_plugins.Tools,
                                     with_plugins.DisabledTools, with_plugins.Skills,
                                     with_plugins.DisabledMCPServers);
}

base::Json employeePayload(const std::vector<domain::PluginInstallation>& installations,
                           const domain::Employee& employee) {
  const auto& config = employee.RuntimeConfig;
  // Starting from an array makes a role without required tools answer an empty list instead of
  // null.
  base::Json locked = base::Json::array();
  // The loop keeps the returned vector alive, so its strings can be moved out.
  for (std::string& name : employeeLockedToolNames(employee.Role)) locked.push_back(std::move(name));
  // The override shows the toolbox as stored, before plugins and role. An employee without a
  // runtime configuration has null there, yet still gets an effective toolbox resolved from an
  // empty one.
  return base::Json{
      {"id", employee.ID},
      {"sourceTemplateId", employee.AgentType},
      {"runtimeConfig", config ? base::ToJson(*config) : base::Json(nullptr)},
      {"participantId", employee.ParticipantID},
      {"conversationId", employee.ConversationID},
      {"workspacePath", employee.WorkspacePath},
      {"teamId", employee.TeamID},
      {"teamName", employee.TeamName},
      {"name", employee.Name},
      {"title", employee.Title},
      {"role", employee.Role},
      {"status", employee.Status},
      {"appearance", employee.Appearance},
      {"customAppearanceImage", employee.CustomAppearanceImage},
      {"gender", employee.Gender},
      {"personality", employee.Personality},
      {"modelName", config ? config->ModelName : std::string()},
      {"reasoningEffort", config ? config->ReasoningEffort : std::string()},
      {"toolboxOverride", config ? base::ToJson(config->Toolbox) : base::Json(nullptr)},
      {"effectiveToolbox", base::ToJson(employeeEffectiveToolbox(installations, employee))},
      {"lockedToolNames", std::move(locked)},
      {"description", employee.Description},
      {"createdAt", base::ToJson(employee.CreatedAt)},
      {"updatedAt", base::ToJson(employee.UpdatedAt)},
  };
}

}  // namespace velmar::api::employees
