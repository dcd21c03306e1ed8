/*
 * Turns an agent ID within a conversation into the configuration it runs with. A participant's
 * configuration starts from the stored runtime configuration of its employee and is then adjusted
 * in steps: plugin capabilities, the toolbox for the employee's role, and last the identity in the
 * system prompt. An ID that matches no participant goes to the agent manager instead.
 */
#include "internal/agentbuilder/builder.h"

#include <algorithm>
#include <string>

#include "internal/agentbuilder/identity_prompt.h"
#include "internal/agentmanager/manager.h"
#include "internal/base/text.h"
#include "internal/domain/plugin_installation.h"
#include "internal/roletools/toolbox.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"

namespace velmar::agentbuilder {
namespace {

base::Error MissingRuntimeConfig(std::string_view id) {
  return base::Error::New("员工 " + std::string(id) + " 缺少独立运行配置");
}

}  // namespace

base::Result<domain::AgentConfig> Builder::Resolve(const base::Context& ctx, std::string_view agent_id,
                                                   const domain::Conversation& conversation) const {
  const auto& participants = conversation.Participants;
  auto participant = std::find_if(participants.begin(), participants.end(),
                                  [&](const domain::ConversationAgent& p) { return p.ID == agent_id; });
  if (participant == participants.end()) {
    // The manager also gets the type of the team's leader agent, as there is no participant entry
    // to go by.
    return agentmanager::Manager(settings_).Resolve(ctx, agent_id, conversation.Team.LeaderAgentType);
  }
  return ResolveParticipant(ctx, conversation, *participant);
}

base::Result<domain::AgentConfig> Builder::ResolveParticipant(const base::Context& ctx,
                                                              const domain::Conversation& conversation,
                                                              const domain::ConversationAgent& participant) const {
  // A blank employee ID and a missing employee store end in the same error, which names the
  // participant.
  if (base::TrimSpace(participant.EmployeeID).empty() || employees_ == nullptr) {
    return base::Fail(MissingRuntimeConfig(participant.ID));
  }
  auto employee = employees_->GetEmployee(ctx, participant.EmployeeID);
  if (!employee) {
    return base::Fail(base::Error::Wrap("读取员工 " + participant.EmployeeID + " 的独立运行配置", employee.error()));
  }
  if (!employee->RuntimeConfig) return base::Fail(MissingRuntimeConfig(employee->ID));

  domain::AgentConfig config =
      employee->RuntimeConfig->AgentConfig(participant.ID, participant.Name, participant.Description);
  if (settings_ != nullptr) {
    // Settings that can't be read don't fail the call: the plugin step is skipped and the toolbox
    // stays as the employee has it.
    if (auto settings = settings_->GetSettings(ctx)) {
      config.Toolbox = domain::ApplyPluginCapabilities(config.Toolbox, settings->Plugins.Installations);
    }
  }
  const domain::AgentToolboxConfig& box = config.Toolbox;
  // Runs after the plugin step, so that the role's toolbox is worked out from groups and tools
  // that already include the plugins' changes.
  config.Toolbox = roletools::EffectiveToolbox(employee->Role, box.ToolGroups, box.Tools, box.DisabledTools,
                                               box.Skills, box.DisabledMCPServers);
  config.SystemPrompt = InjectIdentity(config.SystemPrompt, *employee, conversation, participant);
  return config;
}

}  // namespace velmar::agentbuilder
