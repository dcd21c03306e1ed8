// The employee record behind a participant: who it is, in which team, with its own copy of its
// position's configuration (so later edits of the position do not reach it).
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/time.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"
#include "internal/domain/employee.h"

namespace velmar::employees {

// The record of a participant of the conversation, without a number: role "executive_assistant" in
// the company conversation, else "team_leader" for the leader, else "employee"; the runtime
// configuration a copy of the position's prompt, prompt files, toolbox, model and effort, the
// toolbox reduced to what the role may configure; type, participant, name, appearance and
// description from the participant; conversation, workspace, team number and team name from the
// conversation; title EmployeeTitle, gender employeeGender; status "active"; created and updated at
// now.
domain::Employee NewEmployee(base::Time now, const domain::Conversation& conversation,
                             const domain::ConversationAgent& participant, const domain::AgentConfig& position);

// The participant's trimmed title, or when blank the role's default: "团队负责人", "董事长助理",
// "董事长", or "员工" for any other role.
std::string EmployeeTitle(std::string_view role, const domain::ConversationAgent& participant);

// The participant's trimmed gender when it is exactly "male" or "female", else the gender the
// appearance manifest gives its appearance (empty for an unlisted one).
std::string employeeGender(const domain::ConversationAgent& participant);

}  // namespace velmar::employees
