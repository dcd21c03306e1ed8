// Agent message notices: a message whose first content block is the JSON notice that another agent
// sent the recipient something ({"type": "agent_message_notice", "scope", "message_id",
// "group_message_id", "from_agent_id", "from_agent_name", "content"}), and the turn source a
// delivered message gets when its sender named none.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "internal/domain/conversation_notice.h"
#include "internal/domain/message.h"
#include "internal/domain/turn.h"

namespace velmar::gateway {

inline constexpr std::string_view kAgentMessageNoticeType = "agent_message_notice";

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
