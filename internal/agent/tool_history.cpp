/*
 * Puts tool results back behind their calls in two independent passes that share MessagePicks:
 * each walks the history by index, notes what to keep or add, and builds the list only at the end.
 * The repair pass starts from what already stands behind a call and fills the gaps, searching the
 * whole history before it makes a result. The normalising pass indexes all results first and then
 * places them call by call, so it never makes one.
 */
#include "internal/agent/tool_history.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "internal/agent/message_picks.h"
#include "internal/base/clock.h"
#include "internal/domain/id.h"

namespace velmar::agent {
namespace {

bool SameAgentAndRun(const domain::Message& a, const domain::Message& b) {
  return a.AgentID == b.AgentID && a.RunID == b.RunID;
}

// The index of the first tool message of the call message's agent and run that answers the call.
std::optional<size_t> FindStrayResult(const std::vector<domain::Message>& messages,
                                      const domain::Message& call_message, std::string_view call_id) {
  for (size_t i = 0; i < messages.size(); ++i) {
    if (AnswersCall(messages[i], call_id) && SameAgentAndRun(messages[i], call_message)) return i;
  }
  return std::nullopt;
}

// Key of a result in the normalisation: its agent, its run and the call it answers.
std::string ResultKey(std::string_view agent_id, std::string_view run_id, std::string_view call_id) {
  // The NUL after the first two parts marks where they end: without it, agent "ab" with run "c"
  // and agent "a" with run "bc" would give the same key.
  std::string key;
  key.reserve(agent_id.size() + run_id.size() + call_id.size() + 2);
  key.append(agent_id).push_back('\0');
  key.append(run_id).push_back('\0');
  key.append(call_id);
  return key;
}

// Of the candidates (indices of tool messages), the one a call keeps: the first real result, else
// the first cancellation result.
size_t ChooseResult(const std::vector<domain::Message>& messages, const std::vector<size_t>& candidates) {
  // A cancellation is recognised by its exact text, so changing kInterruptedToolResultText would
  // make cancellations stored earlier count as real results. The candidates must be non-empty and
  // each have a ToolResult, which holds for the lists built in NormalizeToolMessageSequence. With
  // candidates 1 (cancellation) and 3 (real) the choice is 3.
  auto real = std::find_if(candidates.begin(), candidates.end(), [&](size_t i) {
    return messages[i].ToolResult->Content != kInterruptedToolResultText;
  });
  return real != candidates.end() ? *real : candidates.front();
}

}  // namespace

bool IsToolCallMessage(const domain::Message& message) {
  return message.Role == domain::kRoleAssistant && !message.ToolCalls.empty();
}

bool IsToolMessage(const domain::Message& message) { return message.Role == domain::kRoleTool; }

bool AnswersCall(const domain::Message& message, std::string_view call_id) {
  return IsToolMessage(message) && message.ToolResult.has_value() && message.ToolResult->ToolCallID == call_id;
}

domain::Message NewSyntheticToolResult(std::string_view conversation_id, const domain::Message& call_message,
                                       const domain::ToolCall& call, std::string_view text,
                                       const base::Clock& clock) {
  domain::Message m;
  m.ID = domain::NewID("msg");
  m.ConversationID = std::string(conversation_id);
  m.AgentID = call_message.AgentID;
  m.Role = std::string(domain::kRoleTool);
  m.Content = {{.Type = std::string(domain::kContentText), .Text = std::string(text)}};
  m.ToolResult = domain::ToolResult{.ToolCallID = call.ID, .Name = call.Name, .Content = std::string(text),
                                    .IsError = true};
  m.RunID = call_message.RunID;
  m.CreatedAt = clock.Now().UTC();
  return m;
}

ToolResultRepair RepairIncompleteToolResults(std::string_view conversation_id,
                                             std::vector<domain::Message> messages,
                                             const base::Clock& clock) {
  MessagePicks picks;
  std::vector<domain::Message> added;
  // Views into the IDs held by messages, so the list must stay untouched until the loop is done.
  std::unordered_set<std::string_view> moved;
  bool changed = false;
  for (size_t i = 0; i < messages.size(); ++i) {
    const domain::Message& message = messages[i];
    if (IsToolMessage(message) && moved.contains(message.ID)) continue;
    picks.Keep(i);
    if (!IsToolCallMessage(message)) continue;

    std::unordered_set<std::string_view> answered;
    // Advances the outer index past the results directly behind the call, while message stays
    // bound to the call itself. Agent and run aren't compared here: standing directly behind the
    // call is enough.
    for (; i + 1 < messages.size() && IsToolMessage(messages[i + 1]); ++i) {
      const domain::Message& result = messages[i + 1];
      if (moved.contains(result.ID)) continue;
      picks.Keep(i + 1);
      if (result.ToolResult) answered.insert(result.ToolResult->ToolCallID);
    }
    for (const domain::ToolCall& call : message.ToolCalls) {
      if (answered.contains(call.ID)) continue;
      changed = true;
      // Searches from the start of the list, not from the call onwards. Recording the ID makes
      // both loops skip the message when they reach its old place.
      if (std::optional<size_t> stray = FindStrayResult(messages, message, call.ID)) {
        picks.Keep(*stray);
        moved.insert(messages[*stray].ID);
        continue;
      }
      domain::Message cancelled =
          NewSyntheticToolResult(conversation_id, message, call, kInterruptedToolResultText, clock);
      // The message is needed twice, in Added for the caller to store and in the rebuilt list, so
      // it is copied first and moved second.
      added.push_back(cancelled);
      picks.Add(std::move(cancelled));
    }
  }
  if (!changed) return {.Messages = std::move(messages)};
  return {
      .Messages = std::move(picks).Apply(std::move(messages)), .Added = std::move(added), .Changed = true};
}

std::vector<domain::Message> NormalizeToolMessageSequence(std::vector<domain::Message> messages) {
  std::unordered_map<std::string, std::vector<size_t>> results;
  for (size_t i = 0; i < messages.size(); ++i) {
    const domain::Message& m = messages[i];
    // A tool message without a ToolResult gets no entry here and is skipped below, so it drops out
    // of the list.
    if (IsToolMessage(m) && m.ToolResult)
      results[ResultKey(m.AgentID, m.RunID, m.ToolResult->ToolCallID)].push_back(i);
  }
  MessagePicks picks;
  std::unordered_set<std::string_view> emitted;
  for (size_t i = 0; i < messages.size(); ++i) {
    const domain::Message& message = messages[i];
    if (IsToolMessage(message)) continue;
    picks.Keep(i);
    if (!IsToolCallMessage(message)) continue;
    for (const domain::ToolCall& call : message.ToolCalls) {
      auto found = results.find(ResultKey(message.AgentID, message.RunID, call.ID));
      if (found == results.end()) continue;
      const size_t chosen = ChooseResult(messages, found->second);
      // Calls that share an ID within one agent and run choose the same result. Only the first
      // places it, as the insert fails for the second.
      if (emitted.insert(messages[chosen].ID).second) picks.Keep(chosen);
    }
  }
  return std::move(picks).Apply(std::move(messages));
}

}  // namespace velmar::agent
