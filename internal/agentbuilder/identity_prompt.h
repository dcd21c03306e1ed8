// The identity and personality blocks that open an employee's system prompt, so that the model
// knows which participant of the conversation it speaks as and in what manner.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/domain/conversation.h"
#include "internal/domain/employee.h"

namespace velmar::agentbuilder {

// "# 当前 Agent 身份", the identity rule, then one "- label：value" line for each of the
// participant's name, ID and type, the employee's ID, title, gender label and role, and the team's
// name and template ID, and the participant's description, every value trimmed and a line with an
// empty value left out. Empty when every value is empty.
std::string IdentityBlock(const domain::Employee& employee, const domain::Conversation& conversation,
                          const domain::ConversationAgent& participant);

// "# 性格", the rule that personality changes only manner, and the trimmed personality; empty for a
// blank personality.
std::string PersonalityBlock(const domain::Employee& employee);

// The non-empty blocks (identity first) joined by a blank line, then, when the trimmed prompt is
// not empty, a blank line and the trimmed prompt. Without blocks the prompt comes back as it was.
std::string InjectIdentity(std::string_view system_prompt, const domain::Employee& employee,
                           const domain::Conversation& conversation, const domain::ConversationAgent& participant);

}  // namespace velmar::agentbuilder
