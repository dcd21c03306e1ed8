// Test builders of the messages that the tool-history routines sort: user messages, calls and
// results of agent p1 in conversation "conv".
#pragma once

#include <string>
#include <vector>

#include "internal/domain/message.h"

namespace velmar::agent::testing {

inline domain::Message User(std::string id) {
  return {.ID = std::move(id), .ConversationID = "conv", .AgentID = "p1", .Role = "user"};
}

// An assistant message of the run calling a tool "tool_<id>" for each call ID.
inline domain::Message Call(std::string id, std::string run, std::vector<std::string> call_ids) {
  domain::Message m{.ID = std::move(id), .ConversationID = "conv", .AgentID = "p1", .Role = "assistant"};
  for (auto& c : call_ids) m.ToolCalls.push_back({.ID = c, .Name = "tool_" + c});
  m.RunID = std::move(run);
  return m;
}

inline domain::Message Result(std::string id, std::string run, std::string call_id, std::string text = "ok") {
  domain::Message m{.ID = std::move(id), .ConversationID = "conv", .AgentID = "p1", .Role = "tool"};
  m.ToolResult = domain::ToolResult{.ToolCallID = std::move(call_id), .Content = std::move(text)};
  m.RunID = std::move(run);
  return m;
}

inline std::vector<std::string> IDs(const std::vector<domain::Message>& messages) {
  std::vector<std::string> ids;
  for (const auto& m : messages) ids.push_back(m.ID);
  return ids;
}

}  // namespace velmar::agent::testing
