// Permission records: the history of every tool-permission request, pending or answered.
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/record_queries.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// The status and time columns serve filtering and sorting; the record itself comes back from
// value_json. Requests with equal creation times are ordered by ID, which keeps the list stable.
constexpr std::string_view kSelectPending =
    "SELECT value_json FROM permission_records WHERE status = 'pending' ORDER BY created_at ASC, id ASC";
// An unresolved record has an empty resolved_at, which sorts below every time text and so comes
// after every resolved record in this descending order.
constexpr std::string_view kSelectHandled =
    "SELECT value_json FROM permission_records WHERE status <> 'pending' ORDER BY resolved_at DESC, id ASC";
constexpr std::string_view kSelectAll =
    "SELECT value_json FROM permission_records ORDER BY created_at ASC, id ASC";

}  // namespace

// Stores the record twice over: whole as JSON, which the reads return, and in part as columns,
// which the queries filter and sort by.
base::Status SQLiteStore::CreatePermissionRecord(const base::Context& ctx,
                                                 const domain::PermissionRecord& record) {
  VELMAR_TRY(CheckContext(ctx));
  const domain::PermissionRequest& request = record.Request;
  const std::string json = base::ToJsonText(record);
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    // A record without an answer has the zero time, for which timeString gives the empty text that
    // kSelectHandled relies on.
    return conn.Exec(
        "INSERT INTO permission_records (id, value_json, status, run_id, conversation_id, agent_id, "
        "created_at, "
        "resolved_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {request.ID, json, record.Status, request.RunID, request.ConversationID, request.AgentID,
         timeString(request.CreatedAt), timeString(record.ResolvedAt)});
  }));
  return base::Ok();
}

base::Result<domain::PermissionRecord> SQLiteStore::GetPermissionRecord(const base::Context& ctx,
                                                                        std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) {
    return QueryRecord<domain::PermissionRecord>(
        conn, "SELECT value_json FROM permission_records WHERE id = ?", {id});
  });
}

base::Result<std::vector<domain::PermissionRecord>> SQLiteStore::ListPermissionRecords(
    const base::Context& ctx, std::string_view state) {
  VELMAR_TRY(CheckContext(ctx));
  // The match is exact, so "Pending" or a status such as "approved" keeps this default and lists
  // everything.
  std::string_view sql = kSelectAll;
  if (state == domain::kPermissionStatePending) {
    sql = kSelectPending;
  } else if (state == domain::kPermissionStateHandled) {
    sql = kSelectHandled;
  }
  return WithConnection(
      ctx, [&](Connection& conn) { return QueryRecords<domain::PermissionRecord>(conn, sql, {}); });
}

// Replaces the JSON whole but only two of the columns. If the record carries another run or
// creation time, reads return the new values while the lists still sort by the creation time first
// stored.
base::Status SQLiteStore::UpdatePermissionRecord(const base::Context& ctx,
                                                 const domain::PermissionRecord& record) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(record);
  return WithConnection(ctx, [&](Connection& conn) {
    // An UPDATE that matches no row is not an SQL error, so the affected count is what turns an
    // unknown ID into ErrNotFound.
    return sqliteRequireAffected(
        conn.Exec("UPDATE permission_records SET value_json = ?, status = ?, resolved_at = ? WHERE id = ?",
                  {json, record.Status, timeString(record.ResolvedAt), record.Request.ID}));
  });
}

}  // namespace velmar::store
