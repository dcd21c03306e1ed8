#include "internal/runtime/context_manager.h"

#include <algorithm>

#include "internal/runtime/runtime.h"
#include "internal/runtime/tool_message_sequence.h"

namespace velmar::runtime {
namespace {

domain::Message systemContextMessage(const domain::AgentState& state, std::string text) {
  domain::Message message;
  message.ID = std::string(kSystemContextMessageID);
  message.ConversationID = state.Conversation.ID;
  message.AgentID = state.AgentConfig.ID;
  message.Role = std::string(domain::kRoleSystem);
  message.Content = {{.Type = std::string(domain::kContentText), .Text = std::move(text)}};
  return message;
}

}  // namespace

base::Status DefaultContextManager::FinishRunContext(const base::Context&, Runtime*, domain::AgentState&) {
  return base::Ok();
}

base::Status DefaultContextManager::PrepareRunContext(const base::Context&, Runtime* runtime,
                                                      domain::AgentState& state) {
  domain::RunContextSnapshot snapshot;
  snapshot.RunID = state.Run.ID;
  if (runtime != nullptr) {
    if (std::string prompt = runtime->systemPrompt(state); !prompt.empty()) {
      snapshot.Messages.push_back(systemContextMessage(state, std::move(prompt)));
      snapshot.Blocks.push_back({.Name = "system_prompt", .Role = std::string(domain::kContextRoleStable), .MessageCount = 1});
    }
    if (!state.Messages.empty()) {
      snapshot.Blocks.push_back({.Name = "conversation_messages",
                                 .Role = std::string(domain::kContextRoleConversation),
                                 .MessageCount = static_cast<int64_t>(state.Messages.size())});
    }
  }
  snapshot.Messages.insert(snapshot.Messages.end(), state.Messages.begin(), state.Messages.end());
  snapshot.SourceMessageCount = static_cast<int64_t>(state.Messages.size());
  snapshot.CreatedAt = base::Time::Now().UTC();
  state.RunContextSnapshot = std::move(snapshot);
  return base::Ok();
}

base::Result<std::vector<domain::Message>> DefaultContextManager::ModelMessages(const base::Context&, Runtime*,
                                                                                domain::AgentState& state) {
  const domain::RunContextSnapshot& snapshot = state.RunContextSnapshot;
  if (snapshot.Messages.empty()) return sanitizeToolMessageSequence(state.Messages);
  std::vector<domain::Message> messages = snapshot.Messages;
  const auto history = static_cast<int64_t>(state.Messages.size());
  const int64_t from =
      snapshot.SourceMessageCount < 0 || snapshot.SourceMessageCount > history ? history : snapshot.SourceMessageCount;
  messages.insert(messages.end(), state.Messages.begin() + from, state.Messages.end());
  return sanitizeToolMessageSequence(messages);
}

}  // namespace velmar::runtime
