// The "agent.message_delivered" event that the sender's conversation shows for every direct, group
// and company message. It belongs to the sender's run; the event log keeps it (and so the
// conversation stream under the sender's turn), and the bus, when there is one, tells the watchers.
//
// Thread-safety: as the store and bus it writes to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/gateway/message_metadata.h"
#include "internal/gateway/sender_info.h"
#include "internal/gateway/service.h"

namespace velmar::gateway {

// What every delivered event reports of the message.
struct DeliveredMessage {
  domain::ID ConversationID;  // the sender's conversation, where the event is shown
  domain::ID SenderRunID;     // the event's run
  domain::ID MessageID;       // the mailbox message
  MessageSenderInfo Sender;
  std::string Content;
  MessageMetadata Metadata;  // written unless empty
};

// One member's share of a group message: the ID and text of the notice rendered for it.
struct GroupNotice {
  domain::ConversationAgent Member;
  domain::ID NoticeMessageID;
  std::string NoticeText;
};

// Payload: "direction" "outbound", "messageId", "toAgentId", "toAgentName", "content",
// "noticeContent", "toolCallId" when the context names the sending call, the sender's event keys,
// "metadata". Errors: the event log's (ErrNotFound when the sender's run does not exist), then the
// bus's.
base::Status publishAgentMessageDelivered(const base::Context& ctx, const ServiceDeps& deps,
                                          const DeliveredMessage& message, const domain::ConversationAgent& target,
                                          std::string_view notice_content);
// The same with "scope" "company".
base::Status publishCompanyMessageDelivered(const base::Context& ctx, const ServiceDeps& deps,
                                            const DeliveredMessage& message,
                                            const domain::ConversationAgent& target,
                                            std::string_view notice_content);
// Payload: "direction", "scope" "group", "messageId" and "groupMessageId" (the group message),
// "messageIds" and "noticeContents" (member ID to its notice's ID and text), "toAgentIds" and
// "toAgentNames" in member order, "content", "toolCallId", the sender's keys, "metadata".
base::Status publishGroupMessageDelivered(const base::Context& ctx, const ServiceDeps& deps,
                                          const DeliveredMessage& message, const std::vector<GroupNotice>& members);

}  // namespace velmar::gateway
