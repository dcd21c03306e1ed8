/*
 * Builds the message list that an agent's run starts from. LoadAgentHistory takes either the
 * compaction summary plus the messages read after it, or the whole history through the cache. Both
 * then pass through tool-result repair, whose added messages are stored, and through
 * normalisation. ApplyContextCompaction makes the same cut on a list already in memory and touches
 * no store.
 */
#include "internal/session/agent_history.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "internal/agent/tool_history.h"
#include "internal/session/agent_history_cache.h"
#include "internal/store/context_compaction_store.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"

namespace velmar::session {

// With messages m1 to m4 and m2 as the through message, the result is summary, m3, m4. When the
// through message is the last one, only the summary remains.
std::vector<domain::Message> ApplyContextCompaction(std::vector<domain::Message> history,
                                                    const domain::AgentContextCompaction& compaction) {
  auto through = std::find_if(history.begin(), history.end(),
                              [&](const domain::Message& m) { return m.ID == compaction.ThroughMessageID; });
  if (through == history.end() || compaction.SummaryMessage.ID.empty()) return history;
  std::vector<domain::Message> compacted = {compaction.SummaryMessage};
  compacted.insert(compacted.end(), std::make_move_iterator(std::next(through)),
                   std::make_move_iterator(history.end()));
  return compacted;
}

base::Result<std::vector<domain::Message>> LoadAgentHistory(
    const base::Context& ctx, store::ConversationStore& conversations,
    store::ContextCompactionStore& compactions, AgentHistoryCache& history_cache,
    std::string_view conversation_id, std::string_view agent_id, const base::Clock& clock) {
  auto compaction = compactions.GetAgentContextCompaction(ctx, conversation_id, agent_id);
  // Not found just means that the agent has no compaction yet; other errors stop the load.
  if (!compaction && !base::Is(compaction.error(), store::ErrNotFound)) return base::Fail(compaction.error());
  // Only what follows the compaction is read: a long-lived agent's run must not cost more with every
  // message the summary already stands for.
  std::optional<std::vector<domain::Message>> history;
  if (compaction && !compaction->SummaryMessage.ID.empty()) {
    VELMAR_ASSIGN_OR_RETURN(std::optional<std::vector<domain::Message>> after,
                            conversations.ListAgentMessagesAfter(ctx, conversation_id, agent_id,
                                                                 compaction->ThroughMessageID));
    // An empty list still counts and gives a history of the summary alone. No value at all leaves
    // history unset, so the whole list is read below.
    if (after) {
      history.emplace().reserve(after->size() + 1);
      history->push_back(compaction->SummaryMessage);
      history->insert(history->end(), std::make_move_iterator(after->begin()), std::make_move_iterator(after->end()));
    }
  }
  if (!history) {
    VELMAR_ASSIGN_OR_RETURN(history,
                            history_cache.AgentMessages(ctx, conversations, conversation_id, agent_id));
  }
  agent::ToolResultRepair repair =
      agent::RepairIncompleteToolResults(conversation_id, std::move(*history), clock);
  // Stored before the history is returned, so that the next load finds these calls answered and
  // does not add results again.
  for (const domain::Message& added : repair.Added) VELMAR_TRY(conversations.AddMessage(ctx, added));
  return agent::NormalizeToolMessageSequence(std::move(repair.Messages));
}

}  // namespace velmar::session
