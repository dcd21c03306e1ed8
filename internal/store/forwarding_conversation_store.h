// ForwardingConversationStore: a conversation view that hands every operation to another one
// unchanged, the base of a wrapper that changes one or two operations and keeps the rest (the
// self-review, which keeps the reviewed agent's answer out of the conversation; tests that make
// one read fail).
//
// Ownership: it shares the view it forwards to. Thread-safety: as the inner view's.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/store/conversation_store.h"

namespace velmar::store {

// A derived class reaches the original behaviour by calling the base method, since inner_ is
// private. Overrides are seen only by calls made through the wrapper: when the inner view calls
// one of its own methods, it does not come back here. If the interface gains a method that is not
// pure virtual, it needs a forwarder here, or the wrapper would run the interface's default in
// place of the inner view's version.
class ForwardingConversationStore : public ConversationStore {
 public:
  // The pointer must not be null, because the methods dereference it without a check.
  explicit ForwardingConversationStore(std::shared_ptr<ConversationStore> inner) : inner_(std::move(inner)) {}

  base::Status CreateConversation(const base::Context& ctx,
                                  const domain::Conversation& conversation) override {
    return inner_->CreateConversation(ctx, conversation);
  }
  base::Result<domain::Conversation> GetConversation(const base::Context& ctx, std::string_view id) override {
    return inner_->GetConversation(ctx, id);
  }
  base::Result<std::vector<domain::Conversation>> ListConversations(const base::Context& ctx) override {
    return inner_->ListConversations(ctx);
  }
  base::Status UpdateConversation(const base::Context& ctx,
                                  const domain::Conversation& conversation) override {
    return inner_->UpdateConversation(ctx, conversation);
  }
  // Hands on the change itself and reads no conversation first, so how it is applied stays one
  // operation of the inner view.
  base::Status UpdateConversationParticipants(const base::Context& ctx, std::string_view id,
                                              const ConversationChange& change) override {
    return inner_->UpdateConversationParticipants(ctx, id, change);
  }
  base::Status DeleteConversation(const base::Context& ctx, std::string_view id) override {
    return inner_->DeleteConversation(ctx, id);
  }
  base::Status AddMessage(const base::Context& ctx, const domain::Message& message) override {
    return inner_->AddMessage(ctx, message);
  }
  // Messages can be read in six ways: this method and the five after it. A wrapper that hides or
  // alters messages has to cover each one its users call, because the rest still show the inner
  // view's content.
  base::Result<std::vector<domain::Message>> ListMessages(const base::Context& ctx,
                                                          std::string_view conversation_id) override {
    return inner_->ListMessages(ctx, conversation_id);
  }
  base::Result<domain::Message> GetConversationMessage(const base::Context& ctx, std::string_view conversation_id,
                                                       std::string_view message_id) override {
    return inner_->GetConversationMessage(ctx, conversation_id, message_id);
  }
  base::Result<std::vector<domain::Message>> ListAgentMessages(const base::Context& ctx,
                                                               std::string_view conversation_id,
                                                               std::string_view agent_id) override {
    return inner_->ListAgentMessages(ctx, conversation_id, agent_id);
  }
  // An absent mark is passed on as absent, not replaced by a default one.
  base::Result<AgentMessagesRead> ReadAgentMessagesSince(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      const std::optional<AgentMessagesMark>& since) override {
    return inner_->ReadAgentMessagesSince(ctx, conversation_id, agent_id, since);
  }
  // Three outcomes pass through: an error, success without a list, and success with a list that
  // may be empty. A wrapper must not merge the last two.
  base::Result<std::optional<std::vector<domain::Message>>> ListAgentMessagesAfter(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      std::string_view message_id) override {
    return inner_->ListAgentMessagesAfter(ctx, conversation_id, agent_id, message_id);
  }
  base::Result<std::vector<domain::Message>> ListRunMessages(const base::Context& ctx,
                                                             std::string_view conversation_id,
                                                             std::string_view run_id) override {
    return inner_->ListRunMessages(ctx, conversation_id, run_id);
  }

 private:
  // Shared ownership keeps the inner view alive for as long as the wrapper exists.
  std::shared_ptr<ConversationStore> inner_;
};

}  // namespace velmar::store
