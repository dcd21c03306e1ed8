/*
 * Builds the shared input errors and finds a conversation's participant by a linear search.
 */
#include "internal/gateway/input_checks.h"

#include <string>

namespace velmar::gateway {

base::Error targetAgentRequired() { return base::Error::New("target_agent_id is required"); }

base::Error contentRequired() { return base::Error::New("content is required"); }

base::Result<const domain::ConversationAgent*> requireParticipant(const domain::Conversation& conversation,
                                                                  std::string_view agent_id) {
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    // The loop variable is a reference, so this is the address of the element itself; a copy would
    // leave the caller with a dangling pointer.
    if (participant.ID == agent_id) return &participant;
  }
  return base::Fail("Agent " + std::string(agent_id) + " is not in the current discussion");
}

}  // namespace velmar::gateway
