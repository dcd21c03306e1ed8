#include "internal/agent/tool_history.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/time.h"
#include "internal/domain/id.h"

namespace velmar::agent {
namespace {

bool SameAgentAndRun(const domain::Message& a, const domain::Message& b) {
  return a.AgentID == b.AgentID && a.RunID == b.RunID;
}

// The first tool message of the call message's agent and run that answers the call, or null.
const domain::Message* FindStrayResult(const std::vector<domain::Message>& messages,
                                       const domain::Message& call_message, std::string_view call_id) {
  for (const domain::Message& m : messages) {
    if (AnswersCall(m, call_id) && SameAgentAndRun(m, call_message)) return &m;
  }
  return nullptr;
}

// Key of a result in the normalisation: its agent, its run and the call it answers.
std::string ResultKey(std::string_view agent_id, std::string_view run_id, std::string_view call_id) {
  std::string key;
  key.reserve(agent_id.size() + run_id.size() + call_id.size() + 2);
  key.append(agent_id).push_back('\0');
  key.append(run_id).push_back('\0');
  key.append(call_id);
  return key;
}

// The candidate a call keeps: the first real result, else the first cancellation result.
const domain::Message* ChooseResult(const std::vector<const domain::Message*>& candidates) {
  auto real = std::find_if(candidates.begin(), candidates.end(), [](const domain::Message* m) {
    return m->ToolResult->Content != kInterruptedToolResultText;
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
                                       const domain::ToolCall& call, std::string_view text) {
  domain::Message m;
  m.ID = domain::NewID("msg");
  m.ConversationID = std::string(conversation_id);
  m.AgentID = call_message.AgentID;
  m.Role = std::string(domain::kRoleTool);
  m.Content = {{.Type = std::string(domain::kContentText), .Text = std::string(text)}};
  m.ToolResult = domain::ToolResult{.ToolCallID = call.ID, .Name = call.Name, .Content = std::string(text),
                                    .IsError = true};
  m.RunID = call_message.RunID;
  m.CreatedAt = base::Time::Now().UTC();
  return m;
}

ToolResultRepair RepairIncompleteToolResults(std::string_view conversation_id,
                                             const std::vector<domain::Message>& messages) {
  ToolResultRepair repair;
  std::unordered_set<std::string> moved;
  bool changed = false;
  for (size_t i = 0; i < messages.size(); ++i) {
    const domain::Message& message = messages[i];
    if (IsToolMessage(message) && moved.contains(message.ID)) continue;
    repair.Messages.push_back(message);
    if (!IsToolCallMessage(message)) continue;

    std::unordered_set<std::string> answered;
    for (; i + 1 < messages.size() && IsToolMessage(messages[i + 1]); ++i) {
      const domain::Message& result = messages[i + 1];
      if (moved.contains(result.ID)) continue;
      repair.Messages.push_back(result);
      if (result.ToolResult) answered.insert(result.ToolResult->ToolCallID);
    }
    for (const domain::ToolCall& call : message.ToolCalls) {
      if (answered.contains(call.ID)) continue;
      changed = true;
      if (const domain::Message* stray = FindStrayResult(messages, message, call.ID)) {
        repair.Messages.push_back(*stray);
        moved.insert(stray->ID);
        continue;
      }
      domain::Message cancelled = NewSyntheticToolResult(conversation_id, message, call, kInterruptedToolResultText);
      repair.Messages.push_back(cancelled);
      repair.Added.push_back(std::move(cancelled));
    }
  }
  if (!changed) return {.Messages = messages};
  repair.Changed = true;
  return repair;
}

std::vector<domain::Message> NormalizeToolMessageSequence(const std::vector<domain::Message>& messages) {
  std::unordered_map<std::string, std::vector<const domain::Message*>> results;
  for (const domain::Message& m : messages) {
    if (IsToolMessage(m) && m.ToolResult) {
      results[ResultKey(m.AgentID, m.RunID, m.ToolResult->ToolCallID)].push_back(&m);
    }
  }
  std::vector<domain::Message> out;
  out.reserve(messages.size());
  std::unordered_set<std::string> emitted;
  for (const domain::Message& message : messages) {
    if (IsToolMessage(message)) continue;
    out.push_back(message);
    if (!IsToolCallMessage(message)) continue;
    for (const domain::ToolCall& call : message.ToolCalls) {
      auto found = results.find(ResultKey(message.AgentID, message.RunID, call.ID));
      if (found == results.end()) continue;
      const domain::Message* chosen = ChooseResult(found->second);
      if (emitted.insert(chosen->ID).second) out.push_back(*chosen);
    }
  }
  return out;
}

}  // namespace velmar::agent
