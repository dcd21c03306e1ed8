/*
 * Builds a position from an employee's stored configuration, and decides which positions the user
 * sees and which a team leader may hire. The hiring check runs the visibility check first, so a
 * position hidden from the user can't be recruited either.
 */
#include "internal/domain/agent_config.h"

#include "internal/base/text.h"

namespace velmar::domain {

AgentConfig EmployeeRuntimeConfig::AgentConfig(std::string_view id, std::string_view name,
                                               std::string_view description) const {
  // The domain:: qualifier is needed: inside this member function the plain name AgentConfig finds
  // the function itself, not the struct.
  domain::AgentConfig agent;
  agent.ID = std::string(id);
  agent.Name = std::string(name);
  agent.Description = std::string(description);
  agent.Enabled = true;
  agent.SystemPrompt = SystemPrompt;
  agent.PromptSources = PromptSources;
  agent.Toolbox = Toolbox;
  agent.ModelName = ModelName;
  agent.ReasoningEffort = ReasoningEffort;
  return agent;
}

bool AgentUserVisible(const AgentConfig& agent) {
  if (base::TrimSpace(agent.BuiltInKey) == kBuiltInKeyExecutiveAssistant) return false;
  // The ID counts only together with BuiltIn, so a custom position with ID "005" stays visible.
  if (agent.BuiltIn && base::TrimSpace(agent.ID) == kBuiltInKeyExecutiveAssistant) return false;
  return agent.UserVisible.value_or(true);
}

bool AgentRecruitableByTeamLeader(const AgentConfig& agent) {
  if (!agent.Enabled || !AgentUserVisible(agent)) return false;
  const std::string_view id = base::TrimSpace(agent.ID);
  // Here the ID counts without BuiltIn: a custom position "005" is visible yet can't be hired.
  if (id.empty() || id == kBuiltInKeyLeader || id == kBuiltInKeyExecutiveAssistant) return false;
  const std::string_view key = base::TrimSpace(agent.BuiltInKey);
  return key != kBuiltInKeyLeader && key != kBuiltInKeyExecutiveAssistant;
}

}  // namespace velmar::domain
