// The agent inbox as its users see it: entries that wait for an agent outside a turn of its own
// (steering typed while it works, messages left while it was busy, silent context), queued by the
// messaging gateway and other producers and taken in exclusive batches by the run engine and by the
// gateway's wake tasks.
//
// The implementation (runtime::StoreAgentInbox, over the state store) is made once at start-up and
// shared (std::shared_ptr) between the run engine, the gateway and the API.
//
// Errors: those of the implementation's storage (a missing conversation, an entry ID that is taken,
// a claim that met a concurrent change, the context's error).
//
// Thread-safety: every operation may be called from any thread; a claim holds each entry for one
// caller only.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_inbox.h"

namespace velmar::runcontract {

class AgentInbox {
 public:
  virtual ~AgentInbox() = default;

  // Removes the entries of the claim.
  virtual base::Status Ack(const base::Context& ctx, std::string_view claim_id) = 0;
  // Stores the entry as given (an empty ID, creation or availability time gets the store's default).
  virtual base::Status AddInboxMessage(const base::Context& ctx, const domain::AgentInboxMessage& entry) = 0;
  // Takes every unclaimed entry of the conversation, agent and mode that is available now, oldest
  // first, under one new claim; an empty batch (no claim ID) when there is none.
  virtual base::Result<domain::AgentInboxBatch> Claim(const base::Context& ctx,
                                                      std::string_view conversation_id,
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

}  // namespace velmar::runcontract
