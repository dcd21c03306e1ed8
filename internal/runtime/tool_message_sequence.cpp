#include "internal/runtime/tool_message_sequence.h"

#include <string>
#include <unordered_set>

#include "internal/agent/tool_history.h"

namespace velmar::runtime {
namespace {

struct CollectedResults {
  std::vector<domain::Message> Results;
  size_t Next = 0;  // index of the first message after the run of tool messages
};

// The tool messages directly after the call message at index call that answer one of its calls,
// the first result of each call only.
CollectedResults collectToolResults(const std::vector<domain::Message>& messages, size_t call) {
  std::unordered_set<std::string> open;
  for (const domain::ToolCall& c : messages[call].ToolCalls) open.insert(c.ID);
  CollectedResults collected{.Next = call + 1};
  for (; collected.Next < messages.size() && agent::IsToolMessage(messages[collected.Next]); ++collected.Next) {
    const domain::Message& m = messages[collected.Next];
    if (m.ToolResult && open.erase(m.ToolResult->ToolCallID) > 0) collected.Results.push_back(m);
  }
  return collected;
}

// results with a failure result appended for every call of call_message that none of them answers.
std::vector<domain::Message> appendMissingToolResults(std::vector<domain::Message> results,
                                                      const domain::Message& call_message) {
  std::unordered_set<std::string> answered;
  for (const domain::Message& r : results) answered.insert(r.ToolResult->ToolCallID);
  for (const domain::ToolCall& call : call_message.ToolCalls) {
    if (answered.contains(call.ID)) continue;
    results.push_back(
        agent::NewSyntheticToolResult(call_message.ConversationID, call_message, call, kMissingToolResultText));
  }
  return results;
}

}  // namespace

std::vector<domain::Message> sanitizeToolMessageSequence(const std::vector<domain::Message>& messages) {
  std::vector<domain::Message> out;
  out.reserve(messages.size());
  for (size_t i = 0; i < messages.size();) {
    const domain::Message& message = messages[i];
    if (agent::IsToolMessage(message)) {
      ++i;
      continue;
    }
    out.push_back(message);
    if (!agent::IsToolCallMessage(message)) {
      ++i;
      continue;
    }
    CollectedResults collected = collectToolResults(messages, i);
    for (domain::Message& r : appendMissingToolResults(std::move(collected.Results), message)) {
      out.push_back(std::move(r));
    }
    i = collected.Next;
  }
  return out;
}

}  // namespace velmar::runtime
