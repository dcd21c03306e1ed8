// Group numbers: the short number ("G0001" to "G9999") by which a conversation's group is shown to
// the user and addressed by its agents. A number is in use while any stored conversation, archived
// ones included, bears it (trimmed, letter case ignored); deleting the conversation frees it.
//
// Nothing here locks or writes: a number stays free only until some conversation is stored with it.
// A caller that assigns a number and then stores the conversation holds the organisation lock
// (employees/organisation_lock.h) across both.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/numbers.h"

namespace velmar::store {
class ConversationStore;
}  // namespace velmar::store

namespace velmar::groups {

// The conversation unchanged when its trimmed GroupID is not blank (the stored value is kept as it
// is, untrimmed); otherwise with NextGroupID's number. Writes nothing. On failure the error (a
// listing failure, or "群号已用尽").
base::Result<domain::Conversation> AssignConversationGroupID(const base::Context& ctx,
                                                             store::ConversationStore& conversations,
                                                             domain::Conversation conversation);

// The smallest free number among the stored conversations; the listing's error, or "群号已用尽".
base::Result<std::string> NextGroupID(const base::Context& ctx, store::ConversationStore& conversations);

// The trimmed, upper-cased, non-blank group numbers of the conversations.
domain::NumberSet UsedGroupIDs(const std::vector<domain::Conversation>& conversations);

// "G0001" ... "G9999", the first not in used; "群号已用尽" when all are.
base::Result<std::string> NextGroupIDFromUsed(const domain::NumberSet& used);

// Whether the text, trimmed and upper-cased, is "G" followed by four bytes that read as a decimal
// integer with an optional sign: " g0012 " and "G0000" are, "G12", "T0012" and "Gabcd" are not.
bool IsGroupID(std::string_view text);

}  // namespace velmar::groups
