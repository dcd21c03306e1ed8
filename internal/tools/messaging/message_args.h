// The arguments of send_message beyond plain text: the delivery urgency, the group recipients and
// the reply flag that becomes the message's metadata.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/mailbox.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/messaging/message_gateway.h"

namespace velmar::tools::messaging {

// "urgency" when it is text, trimmed and lower-cased; empty gives "queued". Anything other than
// "queued", "steer" or "silent" fails with "urgency 必须是 queued、steer 或 silent".
base::Result<std::string> messageUrgencyArg(const toolapi::ToolArguments& arguments);

// "recipients": nullopt when the key is absent; otherwise the list in argument order (possibly
// empty). Each element is an object whose "kind" (text, trimmed, lower-cased) is "all",
// "employee" (with employee_id), "human" (with user_id) or "secretary" (with owner_user_id and
// secretary_id); each ID is read from its snake_case key, else its camelCase one, trimmed. "all"
// stands alone. The first offending element decides the error: "recipients 必须是数组",
// "recipients 的每一项必须是对象", "employee 收件人缺少 employee_id", "human 收件人缺少 user_id",
// "secretary 收件人缺少 owner_user_id 或 secretary_id", "未知 recipients.kind", then
// "all 不能与其他收件人同时使用".
base::Result<std::optional<std::vector<domain::MessageRecipient>>> messageRecipientsArg(
    const toolapi::ToolArguments& arguments);

// {"need_reply": b} when need_reply (or needReply) reads as a boolean (boolArgAny); otherwise no
// metadata (empty).
AgentMessageMetadata agentMessageMetadata(const toolapi::ToolArguments& arguments);

}  // namespace velmar::tools::messaging
