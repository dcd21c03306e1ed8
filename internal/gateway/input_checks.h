// The input checks that every entry point shares, with their English texts.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"

namespace velmar::gateway {

// "target_agent_id is required"
base::Error targetAgentRequired();
// "content is required"
base::Error contentRequired();

// The participant whose ID is agent_id exactly (letter case counts), or "Agent <agent_id> is not
// in the current discussion". The pointer is into conversation.
base::Result<const domain::ConversationAgent*> requireParticipant(const domain::Conversation& conversation,
                                                                  std::string_view agent_id);

}  // namespace velmar::gateway
