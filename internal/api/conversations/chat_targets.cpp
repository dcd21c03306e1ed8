/*
 * Tests and picks a conversation's participants by ID and builds the refusal and the queued-work
 * record from plain strings, keeping no state.
 */
#include "internal/api/conversations/chat_targets.h"

#include <algorithm>

#include "internal/base/json.h"

namespace velmar::api::conversations {

// The match is byte for byte, so a padded ID has to be trimmed by the caller; with no participants
// the result is false.
bool isParticipant(const domain::Conversation& conversation, std::string_view agent_id) {
  return std::ranges::any_of(conversation.Participants,
                             [&](const domain::ConversationAgent& p) { return p.ID == agent_id; });
}

std::string firstParticipant(const domain::Conversation& conversation) {
  return conversation.Participants.empty() ? std::string() : conversation.Participants.front().ID;
}

base::Error notParticipant(std::string_view agent_id) {
  return base::Error::New("Agent is not in this conversation: " + std::string(agent_id),
                          base::ErrorKind::kInvalidArgument);
}

base::Json queuedWork(std::string_view id, std::string_view conversation_id, std::string_view agent_id) {
  return base::Json{{"agentId", agent_id}, {"conversationId", conversation_id}, {"id", id}, {"status", "queued"}};
}

}  // namespace velmar::api::conversations
