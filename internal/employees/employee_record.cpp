/*
 * Builds an employee record in memory from a conversation, one of its participants and the
 * position's configuration. The role is worked out first, because the toolbox reduction and the
 * default title both depend on it. The number is left blank and nothing is stored; HireEmployee
 * sets the number and stores the record.
 */
#include "internal/employees/employee_record.h"

#include "internal/base/text.h"
#include "internal/resources/appearance.h"
#include "internal/roletools/toolbox.h"

namespace velmar::employees {
namespace {

domain::EmployeeRole RoleOf(const domain::Conversation& conversation, const domain::ConversationAgent& participant) {
  // Tested before IsLeader, so even a leader in the company conversation becomes an executive
  // assistant.
  if (conversation.Kind == domain::kConversationKindCompany) {
    return std::string(domain::kEmployeeRoleExecutiveAssistant);
  }
  return std::string(participant.IsLeader ? domain::kEmployeeRoleTeamLeader : domain::kEmployeeRoleEmployee);
}

domain::EmployeeRuntimeConfig RuntimeConfigOf(std::string_view role, const domain::AgentConfig& position) {
  const domain::AgentToolboxConfig& toolbox = position.Toolbox;
  // Only the toolbox depends on the role: for an employee whose position lists read and
  // send_message, just read is kept. The other fields are copied as they are.
  return domain::EmployeeRuntimeConfig{
      .SystemPrompt = position.SystemPrompt,
      .PromptSources = position.PromptSources,
      .Toolbox = roletools::EditableToolbox(role, toolbox.ToolGroups, toolbox.Tools, toolbox.DisabledTools,
                                            toolbox.Skills, toolbox.DisabledMCPServers),
      .ModelName = position.ModelName,
      .ReasoningEffort = position.ReasoningEffort,
  };
}

}  // namespace

domain::Employee NewEmployee(base::Time now, const domain::Conversation& conversation,
                             const domain::ConversationAgent& participant, const domain::AgentConfig& position) {
  domain::EmployeeRole role = RoleOf(conversation, participant);
  // Designated initializers have to follow the declaration order of domain::Employee, so a new
  // field must be added at its declared place.
  return domain::Employee{
      .AgentType = participant.Type,
      .RuntimeConfig = RuntimeConfigOf(role, position),
      .ParticipantID = participant.ID,
      .ConversationID = conversation.ID,
      .WorkspacePath = conversation.WorkspacePath,
      .TeamID = conversation.TeamID,
      .TeamName = conversation.Team.Name,
      .Name = participant.Name,
      .Title = EmployeeTitle(role, participant),
      .Role = role,
      .Status = std::string(domain::kEmployeeStatusActive),
      .Appearance = participant.Appearance,
      .Gender = employeeGender(participant),
      .Description = participant.Description,
      .CreatedAt = now,
      .UpdatedAt = now,
  };
}

std::string EmployeeTitle(std::string_view role, const domain::ConversationAgent& participant) {
  const std::string_view title = base::TrimSpace(participant.Title);
  if (!title.empty()) return std::string(title);
  if (role == domain::kEmployeeRoleTeamLeader) return "团队负责人";
  if (role == domain::kEmployeeRoleExecutiveAssistant) return std::string(domain::kExecutiveAssistantTitle);
  // RoleOf never yields this role, so only a direct call of EmployeeTitle gets here.
  if (role == domain::kEmployeeRoleChairman) return "董事长";
  return "员工";
}

std::string employeeGender(const domain::ConversationAgent& participant) {
  const std::string_view gender = base::TrimSpace(participant.Gender);
  // The match is case-sensitive: " female " is taken as female, while "Male" counts as no answer
  // and the appearance decides.
  if (gender == domain::kEmployeeGenderMale || gender == domain::kEmployeeGenderFemale) return std::string(gender);
  return resources::EmployeeGenderFromAppearance(participant.Appearance);
}

}  // namespace velmar::employees
