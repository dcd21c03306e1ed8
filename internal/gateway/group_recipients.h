// Whom a group message names among the members of the team's group (everyone but the sender):
// named members are woken as the sender asked, the others only get the message silently.
//
// Thread-safety: pure function.
#pragma once

#include <vector>

#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/mailbox.h"

namespace velmar::gateway {

// No recipients: nobody. One recipient of kind "all": every member. Otherwise each recipient must
// be of kind "employee" naming a member's employee ID exactly ("本地公司群只支持 employee 或 all
// 收件人", "收件人不在当前群聊"; the first bad one fails the call); the members in the order of their
// first mention, each once. Of members sharing an employee ID the last counts.
base::Result<std::vector<domain::ConversationAgent>> resolveLocalGroupRecipients(
    const std::vector<domain::ConversationAgent>& members, const std::vector<domain::MessageRecipient>& recipients);

}  // namespace velmar::gateway
