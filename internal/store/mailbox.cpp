// Mailbox messages and their read receipts: a message stored once with one receipt per recipient
// agent, read claims that take unread receipts, and their settlement ("read" or back to "unread").
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/domain/mailbox.h"
#include "internal/store/conversations.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// Moves mailbox receipts between "unread", "claimed" and "read", while the message row beside them
// is written once and afterwards only read. Creation fills in defaults and cleans the recipient
// list before its transaction begins, then inserts the message and its receipts together. A read
// first frees the agent's lapsed claims, then collects messages and stamps the unread receipts
// with one new claim ID. That ID is the only link to the later settlement: finalizing or releasing
// finds receipts by it and clears it.
void normalizeMailboxMessage(domain::MailboxMessage& message, const base::Time& now) {
  if (message.ID.empty()) message.ID = domain::NewID(domain::kMailIDPrefix);
  // Must follow the line above: a message that came with neither ID gets the same new one in both
  // fields.
  if (message.SourceMessageID.empty()) message.SourceMessageID = message.ID;
  if (message.CreatedAt.IsZero()) message.CreatedAt = now;
  // Applies to a caller's own time too. The claim query sorts on the stored created_at, so times
  // from different zones must be written in one zone.
  message.CreatedAt = message.CreatedAt.UTC();
}

// Trimmed, without empty entries and repeats, in byte order.
std::vector<std::string> normalizeMailboxRecipients(std::span<const std::string> agent_ids) {
  std::vector<std::string> recipients;
  recipients.reserve(agent_ids.size());
  for (const std::string& id : agent_ids) {
    std::string trimmed(base::TrimSpace(id));
    // Trimming comes before sorting, so that " b" and "b " become equal neighbours: {" b", "a",
    // "", "b "} ends as {"a", "b"}.
    if (!trimmed.empty()) recipients.push_back(std::move(trimmed));
  }
  std::sort(recipients.begin(), recipients.end());
  // std::unique drops only adjacent repeats, so it relies on the sort before it.
  recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
  return recipients;
}

// Claims one unread receipt of the agent; gives the number of rows changed (0 when it was not
// unread).
base::Result<int64_t> ClaimReceipt(Transaction& tx, std::string_view message_id, std::string_view agent_id,
                                   std::string_view claim_id, const std::string& claimed_at) {
  // The test for 'unread' sits in the UPDATE itself, so a receipt that another claim holds, or
  // that is already read, keeps its state and the count is 0.
  return tx.Exec(
      "UPDATE mailbox_receipts SET state = 'claimed', claim_id = ?, claimed_at = ? "
      "WHERE message_id = ? AND agent_id = ? AND state = 'unread'",
      {claim_id, claimed_at, message_id, agent_id});
}

}  // namespace

base::Status SQLiteStore::CreateMailboxMessage(const base::Context& ctx,
                                               const domain::MailboxMessage& message_in,
                                               std::span<const std::string> recipient_agent_ids) {
  VELMAR_TRY(CheckContext(ctx));
  // The defaults go into a copy, so the caller does not learn a generated ID from this call.
  domain::MailboxMessage message = message_in;
  normalizeMailboxMessage(message, clock_->Now());
  const std::vector<std::string> recipients = normalizeMailboxRecipients(recipient_agent_ids);
  // Tested after the clean-up, so a list of blanks such as {" ", ""} counts as no recipients. The
  // content is not trimmed: a single space passes.
  if (message.ConversationID.empty() || message.Content.empty() || recipients.empty()) {
    return base::Fail(ErrNotFound);
  }
  // Serialized after the defaults are set, because reads decode this JSON and not the columns;
  // made earlier, it would lack the generated ID and time.
  const std::string value_json = base::ToJsonText(message);
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    VELMAR_TRY(requireSQLiteConversation(tx.connection(), message.ConversationID));
    auto inserted = tx.Exec(
        "INSERT INTO mailbox_messages (id, source_message_id, conversation_id, group_id, scope, value_json, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {message.ID, message.SourceMessageID, message.ConversationID, message.GroupID, message.Scope,
         value_json, timeString(message.CreatedAt)});
    // Comes before VELMAR_TRY, which would otherwise return the plain SQLite error in place of
    // ErrAlreadyExists.
    if (isSQLiteConstraintError(inserted)) return base::Fail(ErrAlreadyExists);
    VELMAR_TRY(inserted);
    // A failure here leaves the transaction body with an error, so the message row inserted above
    // is undone with the receipts.
    for (const std::string& agent_id : recipients) {
      VELMAR_TRY(tx.Exec(
          "INSERT INTO mailbox_receipts (message_id, conversation_id, agent_id, state, claim_id, claimed_at, "
          "read_at) VALUES (?, ?, ?, 'unread', '', '', '')",
          {message.ID, message.ConversationID, agent_id}));
    }
    return base::Ok();
  });
}

base::Result<domain::MailboxReadBatch> SQLiteStore::ClaimMailboxMessages(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
    std::span<const std::string> message_ids, const base::Time& now) {
  VELMAR_TRY(CheckContext(ctx));
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Result<domain::MailboxReadBatch> {
    VELMAR_TRY(requireSQLiteConversation(tx.connection(), conversation_id));
    const base::Time now_utc = now.UTC();
    const std::string claimed_at = timeString(now_utc);

    // This reader's claims that were left unsettled for too long go back to "unread" first, in the
    // same transaction, so they can be taken again by this very read.
    VELMAR_TRY(
        tx.Exec("UPDATE mailbox_receipts SET state = 'unread', claim_id = '', claimed_at = '' "
                "WHERE conversation_id = ? AND agent_id = ? AND state = 'claimed' AND claimed_at != '' "
                "AND claimed_at <= ?",
                {conversation_id, agent_id, timeString(now_utc.Add(-domain::kMailboxClaimLapse))}));

    // Made before it is known whether anything will be claimed; it reaches the caller only if a
    // receipt took it.
    const domain::ID claim_id = domain::NewID(domain::kMailClaimIDPrefix);
    domain::MailboxReadBatch batch;
    int64_t claimed = 0;

    if (!message_ids.empty()) {
      // Named messages come back whatever their state (a read message may be read again), in the
      // order asked, each once; only unread ones are claimed.
      std::unordered_set<std::string_view> seen;
      // The set holds views into the caller's strings, which outlive this loop, so no ID is
      // copied.
      for (const std::string& message_id : message_ids) {
        if (!seen.insert(message_id).second) continue;
        std::optional<std::string> state;
        std::optional<domain::MailboxMessage> found;
        VELMAR_TRY(tx.Query(
            "SELECT r.state, m.value_json FROM mailbox_receipts r JOIN mailbox_messages m ON m.id = "
            "r.message_id "
            "WHERE r.message_id = ? AND r.conversation_id = ? AND r.agent_id = ?",
            {message_id, conversation_id, agent_id}, [&](const Row& row) -> base::Status {
              // A decoding error leaves the row callback as its status and ends the whole read,
              // undoing claims already made for earlier IDs.
              VELMAR_ASSIGN_OR_RETURN(found, base::FromJsonText<domain::MailboxMessage>(row.TextView(1)));
              state = row.Text(0);
              return base::Ok();
            }));
        if (!found) continue;
        batch.Messages.push_back(std::move(*found));
        // The message is already in the batch at this point, so a claimed or read one is still
        // returned, only without a new claim.
        if (*state != domain::kReceiptUnread) continue;
        VELMAR_ASSIGN_OR_RETURN(int64_t changed,
                                ClaimReceipt(tx, message_id, agent_id, claim_id, claimed_at));
        claimed += changed;
      }
    } else {
      std::vector<std::string> unread;
      VELMAR_TRY(
          tx.Query("SELECT r.message_id, m.value_json FROM mailbox_receipts r JOIN mailbox_messages m ON "
                   "m.id = r.message_id "
                   "WHERE r.conversation_id = ? AND r.agent_id = ? AND r.state = 'unread' "
                   "ORDER BY m.created_at ASC, m.id ASC",
                   {conversation_id, agent_id}, [&](const Row& row) -> base::Status {
                     VELMAR_ASSIGN_OR_RETURN(domain::MailboxMessage message,
                                             base::FromJsonText<domain::MailboxMessage>(row.TextView(1)));
                     unread.push_back(row.Text(0));
                     batch.Messages.push_back(std::move(message));
                     return base::Ok();
                   }));
      // The claims wait until the query has finished: they change the very state it selects on,
      // and SQLite does not define whether a running SELECT sees such changes.
      for (const std::string& message_id : unread) {
        VELMAR_ASSIGN_OR_RETURN(int64_t changed,
                                ClaimReceipt(tx, message_id, agent_id, claim_id, claimed_at));
        claimed += changed;
      }
    }
    // For {m1, m2, m2} with m1 read and m2 unread, the batch holds m1 and m2, one receipt is
    // claimed and the ID is set. For {m1} alone the message comes back without a claim ID, and
    // there is nothing to settle.
    if (claimed > 0) batch.ClaimID = claim_id;
    return batch;
  });
}

base::Status SQLiteStore::FinalizeMailboxReadClaim(const base::Context& ctx, std::string_view claim_id,
                                                   const base::Time& now) {
  VELMAR_TRY(CheckContext(ctx));
  if (claim_id.empty()) return base::Ok();
  return WithConnection(ctx, [&](Connection& conn) -> base::Status {
    // A late call is harmless to a newer claim: once a lapsed receipt was freed and claimed again
    // it carries another ID, and this UPDATE no longer matches it. One statement is atomic by
    // itself, so no explicit transaction is opened.
    VELMAR_TRY(
        conn.Exec("UPDATE mailbox_receipts SET state = 'read', claim_id = '', claimed_at = '', read_at = ? "
                  "WHERE state = 'claimed' AND claim_id = ?",
                  {timeString(now), claim_id}));
    return base::Ok();
  });
}

base::Status SQLiteStore::ReleaseMailboxReadClaim(const base::Context& ctx, std::string_view claim_id) {
  VELMAR_TRY(CheckContext(ctx));
  if (claim_id.empty()) return base::Ok();
  return WithConnection(ctx, [&](Connection& conn) -> base::Status {
    // Leaves read_at alone, since a claimed receipt has not been read yet. The messages then turn
    // up again in the agent's next read without IDs.
    VELMAR_TRY(
        conn.Exec("UPDATE mailbox_receipts SET state = 'unread', claim_id = '', claimed_at = '' "
                  "WHERE state = 'claimed' AND claim_id = ?",
                  {claim_id}));
    return base::Ok();
  });
}

}  // namespace velmar::store
