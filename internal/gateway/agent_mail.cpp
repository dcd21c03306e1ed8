/*
 * Builds the stored message and the turn source for mail between agents by copying the string
 * views into owned strings, so the results outlive the caller's buffers. The two functions share
 * no state: the caller links them by passing the same message ID to both.
 */
#include "internal/gateway/agent_mail.h"

#include <string>

#include "internal/domain/turn.h"

namespace velmar::gateway {

domain::MailboxMessage agentMailboxMessage(std::string_view id, std::string_view conversation_id,
                                           std::string_view scope, const MessageSenderInfo& sender,
                                           std::string_view content, const MessageMetadata& metadata,
                                           const base::Time& now) {
  // One ID fills both ID fields, since this message is its own source. GroupID stays unset, and a
  // group sender must add it before storing.
  return {.ID = std::string(id),
          .SourceMessageID = std::string(id),
          .ConversationID = std::string(conversation_id),
          .Scope = std::string(scope),
          .Sender = {.Kind = std::string(domain::kTurnSourceAgent),
                     .AgentID = sender.AgentID,
                     .EmployeeID = sender.EmployeeID,
                     .Name = sender.displayName()},
          .Content = {{.Type = std::string(domain::kContentText), .Text = std::string(content)}},
          .Metadata = metadata,
          .CreatedAt = now};
}

domain::ConversationTurnSource agentTurnSource(std::string_view channel, std::string_view message_id,
                                               std::string_view parent_turn_id, const MessageSenderInfo& sender) {
  // Channel name and appearance stay at their defaults; group delivery fills them in afterwards.
  return {.Kind = std::string(domain::kTurnSourceAgent),
          .Channel = std::string(channel),
          .SourceMessageID = std::string(message_id),
          .ParentTurnID = std::string(parent_turn_id),
          .SenderAgentID = sender.AgentID,
          .SenderName = sender.displayName()};
}

}  // namespace velmar::gateway
