// The store view of the agent inbox (agent_inbox.cpp).
//
// An entry is unclaimed at a moment T when it has no claim, or its claim was taken at least
// domain::kAgentInboxClaimLapse before T (or carries no claim time). Due means available at or
// before now. Callers pass now in UTC.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/agent_inbox.h"

namespace velmar::store {

class AgentInboxStore {
 public:
  virtual ~AgentInboxStore() = default;

  // Stores the entry, defaulted first: an empty ID becomes NewID("inbox"), a zero creation time the
  // current time in UTC, a zero available time the creation time. ErrNotFound, with nothing stored,
  // when the conversation does not exist; ErrAlreadyExists when an entry has that ID.
  virtual base::Status EnqueueAgentInboxMessage(const base::Context& ctx,
                                                const domain::AgentInboxMessage& message) = 0;
  // Whether an unclaimed entry of that inbox and mode is due at now. ErrNotFound when the
  // conversation does not exist.
  virtual base::Result<bool> HasAgentInboxMessages(const base::Context& ctx, std::string_view conversation_id,
                                                   std::string_view agent_id, std::string_view mode,
                                                   const base::Time& now) = 0;
  // Claims, in one transaction, every unclaimed entry of that inbox and mode that is due at now,
  // oldest first (creation time text, then ID), under one new "inbox-claim" ID with claim time now.
  // With nothing to claim the batch has no claim ID and no entries. Two claims never take the same
  // entry: the second finds it claimed. ErrNotFound when the conversation does not exist; a row
  // that changed between reading and claiming fails the claim with "inbox 消息领取冲突", and a failed
  // claim takes nothing.
  virtual base::Result<domain::AgentInboxBatch> ClaimAgentInboxMessages(const base::Context& ctx,
                                                                        std::string_view conversation_id,
                                                                        std::string_view agent_id,
                                                                        std::string_view mode,
                                                                        const base::Time& now) = 0;
  // Deletes the entries the claim holds. Only the claim's own rows are read, so an entry of another
  // claim or inbox that does not decode never stands in the way. No lapse applies: a lapsed claim
  // that nobody took again still settles its entries. A claim ID (the empty one included) that no
  // entry carries changes nothing and is no error.
  virtual base::Status AckAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) = 0;
  // Clears the claim on the entries it holds, which are then due again at once; otherwise as
  // AckAgentInboxClaim.
  virtual base::Status ReleaseAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) = 0;

 protected:
  AgentInboxStore() = default;
  AgentInboxStore(const AgentInboxStore&) = default;
  AgentInboxStore& operator=(const AgentInboxStore&) = default;
};

}  // namespace velmar::store
