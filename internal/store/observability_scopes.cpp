// The diagnostics clean-up: the outbox that deletions fill inside their own transactions, and the
// lookup that tells the diagnostics side which runs, turns and conversations still exist.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// Bounds the placeholders of one IN list, so a check of thousands of scopes stays a handful of
// queries of bounded size.
constexpr size_t kMaxIDsPerQuery = 400;

constexpr int kDefaultCleanupLimit = 100;
constexpr int kMaxCleanupLimit = 200;

// Distinct non-empty IDs in first-seen order. Views into the caller's scopes, which outlive the check.
class IDSet {
 public:
  void Add(std::string_view id) {
    // insert reports false in second for an ID already held, so "a", "", "b", "a" leaves order_ as
    // a, b. Equality is by text, so equal IDs from different scopes count once.
    if (!id.empty() && seen_.insert(id).second) order_.push_back(id);
  }
  const std::vector<std::string_view>& ids() const { return order_; }

 private:
  std::unordered_set<std::string_view> seen_;
  std::vector<std::string_view> order_;
};

// Adds to existing every ID of ids that has a row in table.
base::Status LookUpExisting(const base::Context& ctx, Connection& conn, std::string_view table,
                            const std::vector<std::string_view>& ids,
                            std::unordered_set<std::string>& existing) {
  // A list of 1000 IDs is read from starts 0, 400 and 800 with counts 400, 400 and 200. An empty
  // list never enters the loop and so costs no query.
  for (size_t start = 0; start < ids.size(); start += kMaxIDsPerQuery) {
    VELMAR_TRY(CheckContext(ctx));
    const size_t count = std::min(kMaxIDsPerQuery, ids.size() - start);
    // A placeholder can stand only for a value, so the table name has to be part of the SQL text.
    // The callers pass fixed names; the IDs themselves are bound.
    std::string sql = "SELECT id FROM ";
    sql.append(table).append(" WHERE id IN (");
    std::vector<Value> args;
    args.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      sql.append(i == 0 ? "?" : ", ?");
      args.emplace_back(ids[start + i]);
    }
    sql.append(")");
    VELMAR_TRY(conn.Query(sql, args, [&existing](const Row& row) {
      // The set owns its strings, so it stays usable after the rows and the connection are done
      // with.
      existing.insert(row.Text(0));
      return base::Ok();
    }));
  }
  return base::Ok();
}

}  // namespace

// Queues one request through the caller's transaction and neither begins nor commits one itself.
// The caller must pass a failure on, or its deletion could commit without the request.
base::Status appendObservabilityCleanup(const base::Context& ctx, Transaction& tx, std::string_view run_id,
                                        std::string_view turn_id, std::string_view conversation_id,
                                        const base::Time& queued_at) {
  VELMAR_TRY(CheckContext(ctx));
  // The time is stored as text of fixed width, so the text order that ListObservabilityCleanup
  // sorts by is also the time order.
  VELMAR_TRY(
      tx.Exec("INSERT INTO observability_cleanup_outbox (id, run_id, turn_id, conversation_id, created_at) "
              "VALUES (?, ?, ?, ?, ?)",
              {domain::NewID("obs-cleanup"), run_id, turn_id, conversation_id, timeString(queued_at)}));
  return base::Ok();
}

base::Result<std::unordered_map<std::string, bool>> SQLiteStore::CheckObservabilityScopes(
    const base::Context& ctx, std::span<const ObservabilityScope> scopes) {
  VELMAR_TRY(CheckContext(ctx));

  // One set per kind, because each kind is looked up in its own table: a run's ID given as a
  // TurnID must not count as a turn.
  IDSet runs, turns, conversations;
  for (const ObservabilityScope& scope : scopes) {
    runs.Add(scope.RunID);
    turns.Add(scope.TurnID);
    conversations.Add(scope.ConversationID);
  }

  std::unordered_set<std::string> existing_runs, existing_turns, existing_conversations;
  // The first lookup that fails ends the lambda and then the whole call, before a result is built
  // from half-filled sets.
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) -> base::Status {
    VELMAR_TRY(LookUpExisting(ctx, conn, "runs", runs.ids(), existing_runs));
    VELMAR_TRY(LookUpExisting(ctx, conn, "conversation_turns", turns.ids(), existing_turns));
    VELMAR_TRY(LookUpExisting(ctx, conn, "conversations", conversations.ids(), existing_conversations));
    return base::Ok();
  }));

  // An empty ID names nothing that could be missing, so it counts as present.
  auto present = [](const std::unordered_set<std::string>& existing, const std::string& id) {
    return id.empty() || existing.contains(id);
  };
  std::unordered_map<std::string, bool> result;
  result.reserve(scopes.size());
  for (const ObservabilityScope& scope : scopes) {
    // With run-1 stored and conv-gone deleted, {run-1, "", conv-gone} gives true, true, false and
    // so false. Scopes with equal keys write the same answer to one entry, so the map can be
    // smaller than the input.
    result[scope.Key()] = present(existing_runs, scope.RunID) && present(existing_turns, scope.TurnID) &&
                          present(existing_conversations, scope.ConversationID);
  }
  return result;
}

base::Result<std::vector<ObservabilityCleanup>> SQLiteStore::ListObservabilityCleanup(
    const base::Context& ctx, int limit) {
  // An out-of-range limit falls back to the default instead of the nearest bound: 200 stays 200,
  // but 201 becomes 100.
  if (limit < 1 || limit > kMaxCleanupLimit) limit = kDefaultCleanupLimit;
  VELMAR_TRY(CheckContext(ctx));
  std::vector<ObservabilityCleanup> rows;
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Query(
        "SELECT id, run_id, turn_id, conversation_id FROM observability_cleanup_outbox "
        "ORDER BY created_at ASC, id ASC LIMIT ?",
        {limit}, [&rows](const Row& row) {
          rows.push_back(
              {.ID = row.Text(0),
               .Scope = {.RunID = row.Text(1), .TurnID = row.Text(2), .ConversationID = row.Text(3)}});
          return base::Ok();
        });
  }));
  return rows;
}

base::Status SQLiteStore::AckObservabilityCleanup(const base::Context& ctx, std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  // The number of deleted rows is not checked, unlike in UpdatePermissionRecord, so acknowledging
  // a row that is already gone still succeeds.
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Exec("DELETE FROM observability_cleanup_outbox WHERE id = ?", {id});
  }));
  return base::Ok();
}

}  // namespace velmar::store
