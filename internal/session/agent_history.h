// Loading an agent's history from the store at the start of a run: its stored messages, with the
// stored context compaction applied and incomplete tool results repaired.
//
// Thread-safety: pure functions and calls into the store, which serialises itself. Two loads of
// one agent must not run at once (they would both add the same missing results); the session
// manager runs them under the agent's lock.
#pragma once

#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/context_compaction.h"
#include "internal/domain/message.h"

namespace velmar::store {
class ContextCompactionStore;
class ConversationStore;
}

namespace velmar::session {

class AgentHistoryCache;

// The summary message followed by the messages after the compaction's through message, when the
// history holds that message and the summary message has an ID; otherwise the history unchanged.
std::vector<domain::Message> ApplyContextCompaction(std::vector<domain::Message> history,
                                                    const domain::AgentContextCompaction& compaction);

// The agent's messages of the conversation (ListAgentMessages, through history, which reads only
// what was stored since the agent's last load), with its compaction applied when one is stored, repaired
// (agent/tool_history.h; the cancellation results made for unanswered calls, stamped with clock, are stored
// with AddMessage, in order) and normalised. Store failures come back unchanged; a failed AddMessage stops
// the load, keeping the results stored before it.
base::Result<std::vector<domain::Message>> LoadAgentHistory(
    const base::Context& ctx, store::ConversationStore& conversations,
    store::ContextCompactionStore& compactions, AgentHistoryCache& history_cache,
    std::string_view conversation_id, std::string_view agent_id, const base::Clock& clock);

}  // namespace velmar::session
