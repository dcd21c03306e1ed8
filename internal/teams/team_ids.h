// Team numbers: "T0001" to "T9999", the smallest free one for each new team conversation (the
// chairman's office and the chat channel's conversations hold one too). A number is taken while any
// stored conversation or any stored employee record, whatever its status, bears it, compared
// trimmed and ignoring letter case; deleting a team and its employees frees it.
//
// Nothing here locks or writes: a caller that assigns a number and then stores the conversation
// holds the organisation lock (employees/organisation_lock.h) across both.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/employee.h"
#include "internal/domain/numbers.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
}  // namespace velmar::store

namespace velmar::teams {

// The highest team number; raising it (and the exhaustion text) is a change of the program.
inline constexpr int kTeamIDLimit = domain::kNumberLimit;

// The conversation unchanged when its trimmed TeamID is not blank; otherwise with NextTeamID's
// number. Writes nothing.
base::Result<domain::Conversation> AssignTeamID(const base::Context& ctx,
                                                store::ConversationStore& conversations,
                                                store::EmployeeStore& employees,
                                                domain::Conversation conversation);

// The smallest free number among the stored conversations and employee records; a listing error,
// or the exhaustion error of NextTeamIDFromUsed.
base::Result<std::string> NextTeamID(const base::Context& ctx, store::ConversationStore& conversations,
                                     store::EmployeeStore& employees);

// The trimmed, upper-cased, non-blank team numbers of the conversations and the employee records.
domain::NumberSet UsedTeamIDs(const std::vector<domain::Conversation>& conversations,
                              const std::vector<domain::Employee>& employees);

// "T0001" ... "T9999", the first not in used; when all are,
// "团队编号已用尽（T0001~T9999），如需扩展请修改 teamIDLimit 常量并重新编译".
base::Result<std::string> NextTeamIDFromUsed(const domain::NumberSet& used);

}  // namespace velmar::teams
