/*
 * Turns an inbox entry into a message for the agent's history.
 */
#include "internal/domain/agent_inbox.h"

namespace velmar::domain {

Message AgentInboxMessage::ToMessage() const {
  Message message;
  message.ID = ID;
  message.ConversationID = ConversationID;
  message.AgentID = AgentID;
  message.Role = Role;
  if (ContentBlocks.empty()) {
    // Content is used only without blocks; if both are empty, the message still gets one text
    // block, with empty text.
    message.Content = {ContentBlock{.Type = std::string(kContentText), .Text = Content}};
  } else {
    message.Content = ContentBlocks;
  }
  message.PluginMentions = PluginMentions;
  message.ContextOnly = true;
  message.CreatedAt = CreatedAt;
  return message;
}

}  // namespace velmar::domain
