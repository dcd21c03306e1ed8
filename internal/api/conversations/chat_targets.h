// What the web UI's chat endpoints share about the agent a request addresses, and how they report
// the work they created.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/json_fwd.h"
#include "internal/domain/conversation.h"

namespace velmar::api::conversations {

// Whether agent_id names a participant exactly.
bool isParticipant(const domain::Conversation& conversation, std::string_view agent_id);
// The first participant's ID; empty when there is none.
std::string firstParticipant(const domain::Conversation& conversation);
// "Agent is not in this conversation: <ID>"; invalid argument.
base::Error notParticipant(std::string_view agent_id);
// A new turn or run as the answers name it, "queued" whatever its state; keys in byte order.
base::Json queuedWork(std::string_view id, std::string_view conversation_id, std::string_view agent_id);

}  // namespace velmar::api::conversations
