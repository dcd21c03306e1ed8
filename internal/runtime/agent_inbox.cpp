/*
 * Passes inbox operations on to the state store after checking that a store is present, and hands
 * the store's answer back as it came. Claim and HasPending also supply the current time, and Add
 * turns a chat message into a steering entry before it takes the same enqueue call as
 * AddInboxMessage. No claim or entry is remembered here, so the store alone decides what is
 * pending, claimed or gone.
 */
#include "internal/runtime/agent_inbox.h"

#include <string>

#include "internal/base/time.h"
#include "internal/runtime/errors.h"

namespace velmar::runtime {
namespace {

// The texts of the message's non-empty text blocks, one a line.
std::string messageText(const domain::Message& message) {
  std::string text;
  // Puts the line feed between texts only: blocks "a", "" and "b" give "a\nb", since the skipped
  // block leaves no blank line. A test on text.empty() would do the same here, because empty
  // blocks never get this far.
  bool first = true;
  for (const domain::ContentBlock& block : message.Content) {
    if (block.Type != domain::kContentText || block.Text.empty()) continue;
    if (!first) text += '\n';
    text += block.Text;
    first = false;
  }
  return text;
}

}  // namespace

base::Status StoreAgentInbox::Ack(const base::Context& ctx, std::string_view claim_id) {
  if (!store_) return base::Fail(ErrMissingRuntimeDependency);
  return store_->AckAgentInboxClaim(ctx, claim_id);
}

base::Status StoreAgentInbox::AddInboxMessage(const base::Context& ctx, const domain::AgentInboxMessage& entry) {
  if (!store_) return base::Fail(ErrMissingRuntimeDependency);
  return store_->EnqueueAgentInboxMessage(ctx, entry);
}

base::Result<domain::AgentInboxBatch> StoreAgentInbox::Claim(const base::Context& ctx,
                                                             std::string_view conversation_id,
                                                             std::string_view agent_id, std::string_view mode) {
  if (!store_) return base::Fail(ErrMissingRuntimeDependency);
  return store_->ClaimAgentInboxMessages(ctx, conversation_id, agent_id, mode, clock_.Now().UTC());
}

base::Result<bool> StoreAgentInbox::HasPending(const base::Context& ctx, std::string_view conversation_id,
                                               std::string_view agent_id, std::string_view mode) {
  if (!store_) return base::Fail(ErrMissingRuntimeDependency);
  return store_->HasAgentInboxMessages(ctx, conversation_id, agent_id, mode, clock_.Now().UTC());
}

base::Status StoreAgentInbox::Release(const base::Context& ctx, std::string_view claim_id) {
  if (!store_) return base::Fail(ErrMissingRuntimeDependency);
  return store_->ReleaseAgentInboxClaim(ctx, claim_id);
}

base::Status StoreAgentInbox::Add(const base::Context& ctx, const domain::Message& message) {
  if (!store_) return base::Fail(ErrMissingRuntimeDependency);
  // The message ID doubles as the entry ID, so queueing one message twice runs into the store's
  // duplicate check. A message without text still goes to the store, with empty Content, and its
  // images are not carried over.
  return store_->EnqueueAgentInboxMessage(ctx, {.ID = message.ID,
                                                .ConversationID = message.ConversationID,
                                                .AgentID = message.AgentID,
                                                .Role = message.Role,
                                                .Content = messageText(message),
                                                .Source = std::string(domain::kInboxSourceEmployeeMessage),
                                                .Mode = std::string(domain::kInboxModeSteer),
                                                .AvailableAt = message.CreatedAt,
                                                .CreatedAt = message.CreatedAt});
}

}  // namespace velmar::runtime
