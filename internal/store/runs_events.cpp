// Runs and the event log: the rows of `runs` and `events`, the events' stream entries, and the
// replay of a conversation's stream as events.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_stream.h"
#include "internal/store/conversations.h"
#include "internal/store/errors.h"
#include "internal/store/record_queries.h"
#include "internal/store/schema.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

base::Result<domain::Run> ReadRun(Connection& conn, std::string_view id) {
  return QueryRecord<domain::Run>(conn, "SELECT value_json FROM runs WHERE id = ?", {id});
}

// value_json is the run's JSON text, encoded before the writer is taken.
base::Status updateRunRow(Connection& conn, const domain::Run& run, const std::string& value_json) {
  const std::string created_at = timeString(run.CreatedAt);
  // A run keeps the conversation, agent and creation time it was created with, and each column
  // named in SET makes SQLite rewrite every index that holds it, changed or not: six on this table.
  VELMAR_ASSIGN_OR_RETURN(
      const int64_t changed,
      conn.Exec("UPDATE runs SET status = ?, value_json = ? "
                "WHERE id = ? AND conversation_id = ? AND agent_id = ? AND created_at = ?",
                {run.Status, value_json, run.ID, run.ConversationID, run.AgentID, created_at}));
  if (changed > 0) return base::Ok();
  return sqliteRequireAffected(conn.Exec(
      "UPDATE runs SET conversation_id = ?, agent_id = ?, status = ?, value_json = ?, created_at = ? WHERE "
      "id = ?",
      {run.ConversationID, run.AgentID, run.Status, value_json, created_at, run.ID}));
}

// What an event's row and stream entry need of its run, read from the run's columns and its turn
// without decoding the whole record; ErrNotFound when there is no such run.
base::Result<domain::Run> readRunKeys(Connection& conn, std::string_view id) {
  std::optional<domain::Run> keys;
  VELMAR_TRY(conn.Query("SELECT conversation_id, agent_id, " VELMAR_SQL_RUN_TURN_ID " FROM runs WHERE id = ?", {id},
                        [&](const Row& row) -> base::Status {
                          keys = domain::Run{.ID = std::string(id),
                                             .ConversationID = std::string(row.TextView(0)),
                                             .AgentID = std::string(row.TextView(1)),
                                             .TurnID = std::string(row.TextView(2))};
                          return base::Ok();
                        }));
  if (!keys) return base::Fail(ErrNotFound);
  return std::move(*keys);
}

base::Status appendEventIn(Transaction& tx, domain::Event event) {
  // An event of a run that does not exist is never kept.
  VELMAR_ASSIGN_OR_RETURN(const domain::Run run, readRunKeys(tx.connection(), event.RunID));
  // The run's conversation goes into the row and into the stored JSON alike.
  if (event.ConversationID.empty()) event.ConversationID = run.ConversationID;
  VELMAR_TRY(
      tx.Exec("INSERT INTO events (id, run_id, conversation_id, type, value_json, created_at) VALUES (?, "
              "?, ?, ?, ?, ?)",
              {event.ID, event.RunID, event.ConversationID, event.Type, base::ToJsonText(event),
               timeString(event.CreatedAt)}));
  if (run.TurnID.empty()) return base::Ok();
  return appendSQLiteEventItem(tx, event, run);
}

}  // namespace

base::Status SQLiteStore::CreateRun(const base::Context& ctx, const domain::Run& run) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string value_json = base::ToJsonText(run);
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    // Inside the transaction, so that a concurrent deletion of the conversation cannot leave the
    // run behind.
    VELMAR_TRY(requireSQLiteConversation(tx.connection(), run.ConversationID));
    VELMAR_TRY(tx.Exec(
        "INSERT INTO runs (id, conversation_id, agent_id, status, value_json, created_at) VALUES (?, ?, ?, "
        "?, ?, ?)",
        {run.ID, run.ConversationID, run.AgentID, run.Status, value_json, timeString(run.CreatedAt)}));
    return base::Ok();
  });
}

base::Result<domain::Run> SQLiteStore::GetRun(const base::Context& ctx, std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) { return ReadRun(conn, id); });
}

base::Status SQLiteStore::UpdateRun(const base::Context& ctx, const domain::Run& run) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string value_json = base::ToJsonText(run);
  return WithTransaction(ctx,
                         [&](Transaction& tx) { return updateRunRow(tx.connection(), run, value_json); });
}

base::Status SQLiteStore::UpdateRunWithTurn(const base::Context& ctx, const domain::Run& run) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string value_json = base::ToJsonText(run);
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    VELMAR_TRY(updateRunRow(tx.connection(), run, value_json));
    VELMAR_ASSIGN_OR_RETURN(
        domain::ConversationTurn turn,
        QueryRecord<domain::ConversationTurn>(
            tx.connection(), "SELECT value_json FROM conversation_turns WHERE id = ?", {run.TurnID}));
    turn.Status = run.Status;
    turn.StartedAt = run.StartedAt;
    turn.FinishedAt = run.FinishedAt;
    turn.Error = run.Error;
    return sqliteRequireAffected(
        tx.Exec("UPDATE conversation_turns SET status = ?, value_json = ? WHERE id = ?",
                {turn.Status, base::ToJsonText(turn), turn.ID}));
  });
}

base::Result<std::vector<domain::Run>> SQLiteStore::ListRunsByConversation(const base::Context& ctx,
                                                                           std::string_view conversation_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecords<domain::Run>(
        conn, "SELECT value_json FROM runs WHERE conversation_id = ? ORDER BY created_at ASC, id ASC",
        {conversation_id});
  });
}

base::Result<std::optional<domain::Run>> SQLiteStore::FindTurnRun(const base::Context& ctx,
                                                                  std::string_view conversation_id,
                                                                  std::string_view turn_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) -> base::Result<std::optional<domain::Run>> {
    // The unary + keeps the order from choosing the index of the whole conversation's runs in
    // creation order, which would decode every run of the conversation's history to find the
    // turn's: the turn's few runs are found by the turn index and sorted.
    auto run = QueryRecord<domain::Run>(conn,
                                        "SELECT value_json FROM runs WHERE conversation_id = ? AND " VELMAR_SQL_RUN_TURN_ID
                                        " = ? ORDER BY +created_at ASC, +id ASC LIMIT 1",
                                        {conversation_id, turn_id});
    if (!run && base::Is(run.error(), ErrNotFound)) return std::nullopt;
    if (!run) return base::Fail(run.error());
    return std::optional<domain::Run>(std::move(*run));
  });
}

base::Result<std::vector<domain::Run>> SQLiteStore::ListActiveRuns(const base::Context& ctx) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecords<domain::Run>(
        conn,
        "SELECT value_json FROM runs "
        "WHERE status IN ('queued', 'running', 'waiting_permission', 'cancelling') "
        "ORDER BY created_at ASC, id ASC",
        {});
  });
}

base::Status SQLiteStore::AppendEvent(const base::Context& ctx, const domain::Event& event) {
  VELMAR_TRY(CheckContext(ctx));
  return WithTransaction(ctx, [&](Transaction& tx) { return appendEventIn(tx, event); });
}

base::Status SQLiteStore::AppendEvents(const base::Context& ctx, const std::vector<domain::Event>& events) {
  VELMAR_TRY(CheckContext(ctx));
  if (events.empty()) return base::Ok();
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    for (const domain::Event& event : events) VELMAR_TRY(appendEventIn(tx, event));
    return base::Ok();
  });
}

base::Result<std::vector<domain::Event>> SQLiteStore::ListRunEvents(const base::Context& ctx,
                                                                    std::string_view run_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecords<domain::Event>(
        conn, "SELECT value_json FROM events WHERE run_id = ? ORDER BY created_at ASC, id ASC", {run_id});
  });
}

base::Result<std::vector<domain::Event>> SQLiteStore::ListConversationEventsAfter(
    const base::Context& ctx, std::string_view conversation_id, int64_t after) {
  VELMAR_TRY(CheckContext(ctx));
  std::vector<domain::ConversationItem> items;
  VELMAR_TRY(WithReader(ctx, [&](Connection& conn) {
    return conn.Query(
        "SELECT sequence, value_json FROM conversation_items WHERE conversation_id = ? AND sequence > ? "
        "ORDER BY sequence ASC",
        {conversation_id, after}, [&items](const Row& row) -> base::Status {
          VELMAR_ASSIGN_OR_RETURN(domain::ConversationItem item,
                                  base::FromJsonText<domain::ConversationItem>(row.TextView(1)));
          item.Sequence = row.Int64(0);
          items.push_back(std::move(item));
          return base::Ok();
        });
  }));
  return conversationEventsAfter(items, after);
}

}  // namespace velmar::store
