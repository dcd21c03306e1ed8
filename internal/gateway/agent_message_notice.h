// Agent message notices: the JSON text telling that another agent sent the recipient something
// ({"type": "agent_message_notice", "scope", "system_message", "message_id", "group_message_id",
// "content", the sender's "from_*" keys, "metadata"}), written indented with sorted keys; how a
// message whose first content block holds one is recognised; and the turn source a delivered
// message gets when its sender named none.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "internal/domain/conversation_notice.h"
#include "internal/domain/message.h"
#include "internal/domain/turn.h"
#include "internal/gateway/message_metadata.h"
#include "internal/gateway/sender_info.h"

namespace velmar::gateway {

inline constexpr std::string_view kAgentMessageNoticeType = "agent_message_notice";

// The notice of a direct or company message: "system_message" "收到来自 <%q of the sender's name>
// 的消息。", the message ID, the content, the sender's notice keys, and "metadata" unless empty.
std::string renderAgentMessageNotice(std::string_view message_id, std::string_view content,
                                     const MessageMetadata& metadata, const MessageSenderInfo& sender);

// The notice of a group message for one member: as above with "scope" "group", the group message's
// ID, this member's notice message ID as "message_id", and "群聊收到来自 %q 的消息。".
std::string renderGroupMessageNotice(std::string_view group_message_id, std::string_view message_id,
                                     std::string_view content, const MessageMetadata& metadata,
                                     const MessageSenderInfo& sender);

// Whether the text of the message's first content block is a JSON object whose "type" is the text
// "agent_message_notice". Only the first block is read, whatever its own type.
bool isAgentMessageNotice(const domain::Message& message);

// The conversation notice of an agent message notice: channel "scope" ("direct" when empty),
// source message "group_message_id" (else "message_id"), the sender, a title by scope, the trimmed
// content as summary, status "received". None when the first block is not such a notice, or one
// of its known keys holds something other than text.
std::optional<domain::ConversationNotice> noticeFromMessage(const domain::Message& message);

// The source of a turn whose deliverer named none: kind "agent" with the notice's channel, source
// message and sender for an agent message (its own notice, else the decoded one); otherwise kind
// "human", channel "chat" and the message itself as source message.
domain::ConversationTurnSource inferTurnSource(const domain::Message& message);

}  // namespace velmar::gateway
