// Conversation turns: storing a turn with its trigger message, reading and overwriting turns, and
// the claim that moves an idle agent's oldest queued turn to "running".
#include <string>
#include <utility>

#include "internal/base/json.h"
#include "internal/store/conversation_stream.h"
#include "internal/store/errors.h"
#include "internal/store/record_queries.h"
#include "internal/store/schema.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// The agent's oldest queued turn, through the partial index of unfinished turns.
constexpr std::string_view kSelectNextQueuedTurn =
    "SELECT id, value_json FROM conversation_turns INDEXED BY idx_conversation_turns_unfinished "
    "WHERE conversation_id = ? AND agent_id = ? AND " VELMAR_SQL_TURN_UNFINISHED
    " AND status = 'queued' ORDER BY created_at ASC, id ASC LIMIT 1";

// How many of the agent's turns are under way (running, waiting for a permission, cancelling).
base::Result<int64_t> countBusyTurns(Connection& conn, std::string_view conversation_id, std::string_view agent_id) {
  int64_t busy = 0;
  VELMAR_TRY(conn.Query("SELECT COUNT(*) FROM conversation_turns INDEXED BY idx_conversation_turns_unfinished "
                        "WHERE conversation_id = ? AND agent_id = ? AND " VELMAR_SQL_TURN_UNFINISHED
                        " AND status IN ('running', 'waiting_permission', 'cancelling')",
                        {conversation_id, agent_id}, [&busy](const Row& row) {
                          busy = row.Int64(0);
                          return base::Ok();
                        }));
  return busy;
}

}  // namespace

base::Status SQLiteStore::CreateConversationTurnWithMessage(const base::Context& ctx,
                                                            const domain::ConversationTurn& turn_in,
                                                            const domain::Message& message_in) {
  VELMAR_TRY(CheckContext(ctx));
  // Tie the two together, whatever the caller put there.
  domain::ConversationTurn turn = turn_in;
  domain::Message message = message_in;
  turn.TriggerMessageID = message.ID;
  message.ConversationID = turn.ConversationID;
  message.AgentID = turn.AgentID;
  message.TurnID = turn.ID;
  const std::string turn_json = base::ToJsonText(turn);
  const std::string message_json = base::ToJsonText(message);

  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    VELMAR_TRY(tx.Exec(
        "INSERT INTO conversation_turns (id, conversation_id, agent_id, status, value_json, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {turn.ID, turn.ConversationID, turn.AgentID, turn.Status, turn_json, timeString(turn.CreatedAt)}));
    VELMAR_TRY(
        tx.Exec("INSERT INTO messages (id, conversation_id, agent_id, role, run_id, value_json, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {message.ID, message.ConversationID, message.AgentID, message.Role, message.RunID,
                 message_json, timeString(message.CreatedAt)}));
    return appendSQLiteMessageItem(tx, message);
  });
}

base::Result<domain::ConversationTurn> SQLiteStore::GetConversationTurn(const base::Context& ctx,
                                                                        std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecord<domain::ConversationTurn>(
        conn, "SELECT value_json FROM conversation_turns WHERE id = ?", {id});
  });
}

base::Status SQLiteStore::UpdateConversationTurn(const base::Context& ctx,
                                                 const domain::ConversationTurn& turn) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string value_json = base::ToJsonText(turn);
  return WithTransaction(ctx, [&](Transaction& tx) {
    return sqliteRequireAffected(
        tx.Exec("UPDATE conversation_turns SET status = ?, value_json = ? WHERE id = ?",
                {turn.Status, value_json, turn.ID}));
  });
}

base::Result<std::optional<domain::ConversationTurn>> SQLiteStore::ClaimNextConversationTurn(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
    const base::Time& now) {
  VELMAR_TRY(CheckContext(ctx));
  using Claimed = std::optional<domain::ConversationTurn>;
  // Most claims find the agent busy or nothing queued; a read connection tells them so without
  // taking the writer. Nothing claimed then is what a claim at that moment would have found.
  auto claimable = WithReader(ctx, [&](Connection& conn) -> base::Result<bool> {
    VELMAR_ASSIGN_OR_RETURN(int64_t busy, countBusyTurns(conn, conversation_id, agent_id));
    if (busy > 0) return false;
    bool queued = false;
    VELMAR_TRY(conn.Query(kSelectNextQueuedTurn, {conversation_id, agent_id}, [&queued](const Row&) {
      queued = true;
      return base::Ok();
    }));
    return queued;
  });
  if (!claimable) return base::Fail(claimable.error());
  if (!*claimable) return Claimed();
  // The writer lets no other write in between the count, the selection and the update, so two
  // claims for the same agent cannot both move a turn. Both queries read the partial index of
  // unfinished turns, so a claim costs the same however many turns have finished.
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Result<Claimed> {
    VELMAR_ASSIGN_OR_RETURN(int64_t busy, countBusyTurns(tx.connection(), conversation_id, agent_id));
    // Nothing claimed is not a failure: the empty transaction is committed, which changes nothing.
    if (busy > 0) return Claimed();

    std::string row_id;
    std::optional<base::Result<domain::ConversationTurn>> next;
    VELMAR_TRY(tx.Query(kSelectNextQueuedTurn, {conversation_id, agent_id}, [&](const Row& row) {
      row_id = row.Text(0);
      next = base::FromJsonText<domain::ConversationTurn>(row.TextView(1));
      return base::Ok();
    }));
    if (!next) return Claimed();
    if (!*next) return base::Fail(next->error());

    domain::ConversationTurn turn = std::move(**next);
    turn.Status = domain::kRunRunning;
    turn.StartedAt = now;
    VELMAR_TRY(sqliteRequireAffected(
        tx.Exec("UPDATE conversation_turns SET status = ?, value_json = ? WHERE id = ? AND status = 'queued'",
                {turn.Status, base::ToJsonText(turn), row_id})));
    return Claimed(std::move(turn));
  });
}

}  // namespace velmar::store
