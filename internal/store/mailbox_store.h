// The store view of mailbox messages and read receipts (mailbox.cpp).
//
// A message is stored once with one receipt per recipient agent: "unread", "claimed" by a read
// claim, or "read" (final). Callers pass now in UTC.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/mailbox.h"

namespace velmar::store {

class MailboxStore {
 public:
  virtual ~MailboxStore() = default;

  // Stores the message, defaulted (NewID("mail") for an empty ID, the ID as source message ID when
  // none is given, the current time for a zero creation time, then UTC), with one "unread" receipt
  // per distinct trimmed, non-empty recipient, all in one transaction. ErrNotFound, with nothing
  // written, when the conversation ID, the content or the recipients are empty or the conversation
  // does not exist; ErrAlreadyExists when the message ID is taken.
  virtual base::Status CreateMailboxMessage(const base::Context& ctx, const domain::MailboxMessage& message,
                                            std::span<const std::string> recipient_agent_ids) = 0;
  // One read of the agent's mailbox in one transaction. First the agent's claims in that
  // conversation older than domain::kMailboxClaimLapse go back to "unread". With message IDs: each
  // of the agent's messages among them, in the order given (repeats once), whatever its receipt's
  // state, claiming those still unread; IDs that are not the agent's in that conversation are left
  // out without error. Without IDs: every unread message, oldest first (then by ID), all claimed.
  // The claim ID is set only when a receipt was claimed. ErrNotFound when the conversation does not
  // exist; a message that does not decode fails the read and undoes the whole transaction.
  virtual base::Result<domain::MailboxReadBatch> ClaimMailboxMessages(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      std::span<const std::string> message_ids, const base::Time& now) = 0;
  // Marks the receipts the claim still holds "read" at now. An empty claim ID, or one that holds no
  // receipt, changes nothing and is no error.
  virtual base::Status FinalizeMailboxReadClaim(const base::Context& ctx, std::string_view claim_id,
                                                const base::Time& now) = 0;
  // Returns the receipts the claim still holds to "unread"; otherwise as FinalizeMailboxReadClaim.
  virtual base::Status ReleaseMailboxReadClaim(const base::Context& ctx, std::string_view claim_id) = 0;

 protected:
  MailboxStore() = default;
  MailboxStore(const MailboxStore&) = default;
  MailboxStore& operator=(const MailboxStore&) = default;
};

}  // namespace velmar::store
