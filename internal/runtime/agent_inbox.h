// StoreAgentInbox: the agent inbox (runcontract::AgentInbox) over the state store's inbox view, the one
// implementation. Start-up makes one (the assembly's messaging core) and shares it (std::shared_ptr)
// between the run engine, the gateway and the API server; it keeps its store alive for as long as
// anyone holds it. Claims are made at the clock's time (the system clock unless given one), which
// must outlive the inbox.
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

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_inbox.h"
#include "internal/domain/message.h"
#include "internal/runcontract/agent_inbox.h"
#include "internal/store/agent_inbox_store.h"

namespace velmar::runtime {

class StoreAgentInbox final : public runcontract::AgentInbox {
 public:
  explicit StoreAgentInbox(std::shared_ptr<store::AgentInboxStore> store, const base::Clock* clock = nullptr)
      : store_(std::move(store)), clock_(clock != nullptr ? *clock : base::SystemClock()) {}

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
  std::shared_ptr<store::AgentInboxStore> store_;
  const base::Clock& clock_;
};

}  // namespace velmar::runtime
