/*
 * Walks the list once, noting in picks which messages stay and where failure results go in, and
 * builds the final list only at the end. Until then messages is not changed, so the references and
 * string views into it stay valid.
 */
#include "internal/runtime/tool_message_sequence.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "internal/agent/message_picks.h"
#include "internal/agent/tool_history.h"

namespace velmar::runtime {

std::vector<domain::Message> sanitizeToolMessageSequence(std::vector<domain::Message> messages,
                                                         const base::Clock& clock) {
  agent::MessagePicks picks;
  for (size_t i = 0; i < messages.size();) {
    const domain::Message& message = messages[i];
    if (agent::IsToolMessage(message)) {
      ++i;
      continue;
    }
    picks.Keep(i++);
    if (!agent::IsToolCallMessage(message)) continue;
    // The first result of each call among the tool messages directly behind it, in their order.
    std::unordered_set<std::string_view> open;
    for (const domain::ToolCall& call : message.ToolCalls) open.insert(call.ID);
    for (; i < messages.size() && agent::IsToolMessage(messages[i]); ++i) {
      const domain::Message& m = messages[i];
      // erase returns 1 only while the call is open. With c1 open, its first result closes it and
      // is kept; a second one, or one for an unknown call, is passed over.
      if (m.ToolResult && open.erase(m.ToolResult->ToolCallID) > 0) picks.Keep(i);
    }
    for (const domain::ToolCall& call : message.ToolCalls) {
      if (open.contains(call.ID)) {
        picks.Add(agent::NewSyntheticToolResult(message.ConversationID, message, call, kMissingToolResultText,
                                                clock));
      }
    }
  }
  return std::move(picks).Apply(std::move(messages));
}

}  // namespace velmar::runtime
