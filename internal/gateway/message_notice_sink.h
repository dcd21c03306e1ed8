// MessageNoticeSink: where the messaging gateway tells of the direct, group and company messages
// it delivered between agents, so that the chairman gets a notice of them. The notice service
// implements it; the gateway holds it (ServiceDeps::Notices) and ignores what it returns.
//
// Thread-safety: implementations accept calls from several deliveries at once.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"

namespace velmar::gateway {

class MessageNoticeSink {
 public:
  virtual ~MessageNoticeSink() = default;
  virtual base::Status AgentMessageDelivered(const base::Context& ctx,
                                             const domain::Conversation& conversation,
                                             std::string_view run_id, std::string_view message_id,
                                             std::string_view sender_name,
                                             const domain::ConversationAgent& target,
                                             std::string_view content) = 0;
  virtual base::Status CompanyMessageDelivered(const base::Context& ctx,
                                               const domain::Conversation& conversation,
                                               std::string_view run_id, std::string_view message_id,
                                               std::string_view sender_name,
                                               const domain::ConversationAgent& target,
                                               std::string_view content) = 0;
  virtual base::Status GroupMessageDelivered(const base::Context& ctx,
                                             const domain::Conversation& conversation,
                                             std::string_view run_id, std::string_view group_message_id,
                                             std::string_view sender_name, std::string_view content) = 0;

 protected:
  MessageNoticeSink() = default;
  MessageNoticeSink(const MessageNoticeSink&) = default;
  MessageNoticeSink& operator=(const MessageNoticeSink&) = default;
};

}  // namespace velmar::gateway
