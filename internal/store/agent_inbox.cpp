// The agent inbox: entries queued for an agent outside its own turns, taken in exclusive batches
// by claim and then acknowledged (deleted) or released (due again at once). Claims are optimistic:
// each claimed row is rewritten only where its JSON still equals what was read.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/domain/agent_inbox.h"
#include "internal/domain/id.h"
#include "internal/store/conversations.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

constexpr std::string_view kClaimConflictText = "inbox 消息领取冲突";

// The due entries of one inbox and mode, oldest first.
constexpr std::string_view kSelectDueEntries =
    "SELECT id, value_json FROM agent_inbox_messages "
    "WHERE conversation_id = ? AND agent_id = ? AND mode = ? AND available_at <= ? "
    "ORDER BY created_at ASC, id ASC";

// The rows of one claim, found by the claim ID inside their JSON. A row whose text is not JSON at
// all reads as no claim rather than failing the statement, so that it cannot stand in the way of
// settling every other claim.
constexpr std::string_view kSelectClaimRows =
    "SELECT id, value_json FROM agent_inbox_messages "
    "WHERE (CASE WHEN json_valid(value_json) THEN json_extract(value_json, '$.claimId') END) = ? "
    "ORDER BY created_at ASC, id ASC";

void normalizeAgentInboxMessage(domain::AgentInboxMessage& message, const base::Time& now) {
  if (message.ID.empty()) message.ID = domain::NewID(domain::kInboxIDPrefix);
  if (message.CreatedAt.IsZero()) message.CreatedAt = now.UTC();
  if (message.AvailableAt.IsZero()) message.AvailableAt = message.CreatedAt;
}

// Applies the claim lapse at now to the entry and says whether it is unclaimed. A claim without a
// claim time could never lapse and would hold its entry forever, so it counts as lapsed too.
bool recoverStaleAgentInboxClaim(domain::AgentInboxMessage& entry, const base::Time& now) {
  if (entry.ClaimID.empty()) return true;
  if (!entry.ClaimedAt.IsZero() && entry.ClaimedAt.Add(domain::kAgentInboxClaimLapse).After(now))
    return false;
  entry.ClaimID.clear();
  entry.ClaimedAt = base::Time();
  return true;
}

enum class ClaimSettlement { kAcknowledge, kRelease };

struct ClaimedRow {
  std::string id;
  std::string read_json;
  std::string new_json;
};

}  // namespace

base::Status SQLiteStore::EnqueueAgentInboxMessage(const base::Context& ctx,
                                                   const domain::AgentInboxMessage& message_in) {
  VELMAR_TRY(CheckContext(ctx));
  domain::AgentInboxMessage message = message_in;
  normalizeAgentInboxMessage(message, clock_->Now());
  const std::string value_json = base::ToJsonText(message);
  return WithConnection(ctx, [&](Connection& conn) -> base::Status {
    VELMAR_TRY(requireSQLiteConversation(conn, message.ConversationID));
    auto inserted = conn.Exec(
        "INSERT INTO agent_inbox_messages (id, conversation_id, agent_id, employee_id, role, source, mode, "
        "value_json, available_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {message.ID, message.ConversationID, message.AgentID, message.EmployeeID, message.Role,
         message.Source, message.Mode, value_json, timeString(message.AvailableAt),
         timeString(message.CreatedAt)});
    // Producers that deliver again (a retried trigger) rely on telling "already queued" apart.
    if (isSQLiteConstraintError(inserted)) return base::Fail(ErrAlreadyExists);
    VELMAR_TRY(inserted);
    return base::Ok();
  });
}

base::Result<bool> SQLiteStore::HasAgentInboxMessages(const base::Context& ctx,
                                                      std::string_view conversation_id,
                                                      std::string_view agent_id, std::string_view mode,
                                                      const base::Time& now) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) -> base::Result<bool> {
    VELMAR_TRY(requireSQLiteConversation(conn, conversation_id));
    // Ends the row iteration at the first unclaimed entry; never leaves this function.
    static const base::Error kFound = base::Error::Sentinel("found");
    auto st =
        conn.Query(kSelectDueEntries, {conversation_id, agent_id, mode, timeString(now)},
                   [&now](const Row& row) -> base::Status {
                     VELMAR_ASSIGN_OR_RETURN(domain::AgentInboxMessage entry,
                                             base::FromJsonText<domain::AgentInboxMessage>(row.TextView(1)));
                     if (recoverStaleAgentInboxClaim(entry, now)) return base::Fail(kFound);
                     return base::Ok();
                   });
    if (st) return false;
    if (base::Is(st.error(), kFound)) return true;
    return base::Fail(st.error());
  });
}

base::Result<domain::AgentInboxBatch> SQLiteStore::ClaimAgentInboxMessages(const base::Context& ctx,
                                                                           std::string_view conversation_id,
                                                                           std::string_view agent_id,
                                                                           std::string_view mode,
                                                                           const base::Time& now) {
  VELMAR_TRY(CheckContext(ctx));
  // Most claims find nothing due; a read connection tells them so without taking the writer, and
  // the empty batch is what a claim at that moment would have taken.
  VELMAR_ASSIGN_OR_RETURN(bool due, HasAgentInboxMessages(ctx, conversation_id, agent_id, mode, now));
  if (!due) return domain::AgentInboxBatch{.Mode = std::string(mode)};
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Result<domain::AgentInboxBatch> {
    VELMAR_TRY(requireSQLiteConversation(tx.connection(), conversation_id));
    const domain::ID claim_id = domain::NewID(domain::kInboxClaimIDPrefix);
    domain::AgentInboxBatch batch{.Mode = std::string(mode)};
    std::vector<ClaimedRow> claimed;
    VELMAR_TRY(tx.Query(kSelectDueEntries, {conversation_id, agent_id, mode, timeString(now)},
                        [&](const Row& row) -> base::Status {
                          std::string read_json = row.Text(1);
                          VELMAR_ASSIGN_OR_RETURN(domain::AgentInboxMessage entry,
                                                  base::FromJsonText<domain::AgentInboxMessage>(read_json));
                          if (!recoverStaleAgentInboxClaim(entry, now)) return base::Ok();
                          entry.ClaimID = claim_id;
                          entry.ClaimedAt = now;
                          claimed.push_back({row.Text(0), std::move(read_json), base::ToJsonText(entry)});
                          batch.Entries.push_back(std::move(entry));
                          return base::Ok();
                        }));
    // Compare and set: a row that changed since it was read fails the whole claim, which is then
    // rolled back and takes nothing.
    for (const ClaimedRow& row : claimed) {
      VELMAR_ASSIGN_OR_RETURN(
          int64_t changed,
          tx.Exec("UPDATE agent_inbox_messages SET value_json = ? WHERE id = ? AND value_json = ?",
                  {row.new_json, row.id, row.read_json}));
      if (changed != 1) return base::Fail(std::string(kClaimConflictText));
    }
    if (!batch.Entries.empty()) batch.ClaimID = claim_id;
    return batch;
  });
}

namespace {

base::Status updateAgentInboxClaim(Transaction& tx, std::string_view claim_id, ClaimSettlement settlement) {
  std::vector<ClaimedRow> rows;
  VELMAR_TRY(tx.Query(kSelectClaimRows, {claim_id}, [&](const Row& row) -> base::Status {
    ClaimedRow kept{.id = row.Text(0), .read_json = row.Text(1)};
    VELMAR_ASSIGN_OR_RETURN(domain::AgentInboxMessage entry,
                            base::FromJsonText<domain::AgentInboxMessage>(kept.read_json));
    // The JSON lookup found the claim ID; the decoded record has the last word.
    if (entry.ClaimID != claim_id) return base::Ok();
    if (settlement == ClaimSettlement::kRelease) {
      entry.ClaimID.clear();
      entry.ClaimedAt = base::Time();
      kept.new_json = base::ToJsonText(entry);
    }
    rows.push_back(std::move(kept));
    return base::Ok();
  }));
  // Each row only where it is still what was read; a row changed in between stays as it is.
  for (const ClaimedRow& row : rows) {
    if (settlement == ClaimSettlement::kAcknowledge) {
      VELMAR_TRY(tx.Exec("DELETE FROM agent_inbox_messages WHERE id = ? AND value_json = ?",
                         {row.id, row.read_json}));
    } else {
      VELMAR_TRY(tx.Exec("UPDATE agent_inbox_messages SET value_json = ? WHERE id = ? AND value_json = ?",
                         {row.new_json, row.id, row.read_json}));
    }
  }
  return base::Ok();
}

}  // namespace

base::Status SQLiteStore::AckAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) {
  VELMAR_TRY(CheckContext(ctx));
  // No entry is held by the empty claim; unclaimed entries stay as they are.
  if (claim_id.empty()) return base::Ok();
  return WithTransaction(ctx, [&](Transaction& tx) {
    return updateAgentInboxClaim(tx, claim_id, ClaimSettlement::kAcknowledge);
  });
}

base::Status SQLiteStore::ReleaseAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) {
  VELMAR_TRY(CheckContext(ctx));
  if (claim_id.empty()) return base::Ok();
  return WithTransaction(
      ctx, [&](Transaction& tx) { return updateAgentInboxClaim(tx, claim_id, ClaimSettlement::kRelease); });
}

}  // namespace velmar::store
