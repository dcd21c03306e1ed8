/*
 * Copies an employee record into the form the phone receives and fills in the derived fields:
 * project name from the workspace path, portrait address from the employee ID, and the toolbox in
 * effect from the plugin installations.
 */
#include "internal/api/mobile/member_payload.h"

#include "internal/api/employees/employee_payload.h"
#include "internal/api/mobile/portraits.h"
#include "internal/api/mobile/project_name.h"

namespace velmar::api::mobile {

MobileCompanyMember mobileCompanyMemberPayload(const std::vector<domain::PluginInstallation>& installations,
                                               const domain::Employee& employee) {
  // May be absent. The model name is then empty and ToolboxOverride has no value, which leaves it
  // out of the JSON, while the effective toolbox and the locked tools are still worked out.
  const auto& config = employee.RuntimeConfig;
  return {.ID = employee.ID,
          .AgentType = employee.AgentType,
          .ParticipantID = employee.ParticipantID,
          .ConversationID = employee.ConversationID,
          .TeamID = employee.TeamID,
          .TeamName = employee.TeamName,
          .ProjectName = mobileProjectName(employee.WorkspacePath),
          .Name = employee.Name,
          .Title = employee.Title,
          .Role = employee.Role,
          .Status = employee.Status,
          .Appearance = employee.Appearance,
          .AvatarURL = mobileEmployeeAvatarURL(employee.ID),
          .ModelName = config ? config->ModelName : std::string(),
          .ToolboxOverride = config ? std::optional(config->Toolbox) : std::nullopt,
          .EffectiveToolbox = employees::employeeEffectiveToolbox(installations, employee),
          .LockedToolNames = employees::employeeLockedToolNames(employee.Role),
          .Description = employee.Description,
          .Personality = employee.Personality};
}

}  // namespace velmar::api::mobile
