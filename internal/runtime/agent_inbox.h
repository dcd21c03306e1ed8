// The agent inbox as its users see it: entries that wait for an agent outside a turn of its own
// (steering typed while it works, messages left while it was busy, silent context), queued by the
// messaging gateway and other producers and taken in exclusive batches by the run engine and by the
// gateway's wake tasks.
//
// StoreAgentInbox is the one implementation, over the state store. Start-up makes one and shares
// it (std::shared_ptr) between the run engine, the gateway and the API server; it keeps its store
// alive for as long as anyone holds it.
//
// Errors: those of the store, unchanged (store::ErrNotFound when the conversation does not exist,
// store::ErrAlreadyExists for an entry ID that is taken, "inbox 消息领取冲突" for a claim that met
// a concurrent change, the context's error). Without a store every operation fails with
// ErrMissingRuntimeDependency.
//
// Thread-safety: every operation may be called from any thread; the store serialises them, and a
// claim holds each entry for one caller only.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_inbox.h"
#include "internal/domain/message.h"
#include "internal/store/store.h"

namespace velmar::runtime {

class AgentInbox {
 public:
  virtual ~AgentInbox() = default;

  // Removes the entries of the claim.
  virtual base::Status Ack(const base::Context& ctx, std::string_view claim_id) = 0;
  // Stores the entry as given (an empty ID, creation or availability time gets the store's default).
  virtual base::Status AddInboxMessage(const base::Context& ctx, const domain::AgentInboxMessage& entry) = 0;
  // Takes every unclaimed entry of the conversation, agent and mode that is available now, oldest
  // first, under one new claim; an empty batch (no claim ID) when there is none.
  virtual base::Result<domain::AgentInboxBatch> Claim(const base::Context& ctx, std::string_view conversation_id,
                                                      std::string_view agent_id, std::string_view mode) = 0;
  // Whether Claim would take something now. A claim older than domain::kAgentInboxClaimLapse counts
  // as none.
  virtual base::Result<bool> HasPending(const base::Context& ctx, std::string_view conversation_id,
                                        std::string_view agent_id, std::string_view mode) = 0;
  // Gives the claim's entries back: they are pending again at once.
  virtual base::Status Release(const base::Context& ctx, std::string_view claim_id) = 0;

 protected:
  AgentInbox() = default;
  AgentInbox(const AgentInbox&) = default;
  AgentInbox& operator=(const AgentInbox&) = default;
};

class StoreAgentInbox final : public AgentInbox {
 public:
  explicit StoreAgentInbox(std::shared_ptr<store::Store> store) : store_(std::move(store)) {}

  base::Status Ack(const base::Context& ctx, std::string_view claim_id) override;
  base::Status AddInboxMessage(const base::Context& ctx, const domain::AgentInboxMessage& entry) override;
  base::Result<domain::AgentInboxBatch> Claim(const base::Context& ctx, std::string_view conversation_id,
                                              std::string_view agent_id, std::string_view mode) override;
  base::Result<bool> HasPending(const base::Context& ctx, std::string_view conversation_id,
                                std::string_view agent_id, std::string_view mode) override;
  base::Status Release(const base::Context& ctx, std::string_view claim_id) override;

  // Queues a stored message as steering for its agent: an entry under the message's ID with its
  // conversation, agent and role, its non-empty text blocks joined by line feeds as content,
  // source "employee_message", mode "steer", available and created at the message's time.
  base::Status Add(const base::Context& ctx, const domain::Message& message);

 private:
  std::shared_ptr<store::Store> store_;
};

}  // namespace velmar::runtime
