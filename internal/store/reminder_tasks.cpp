// Scheduled reminders, among them the query that decides which ones fire.
#include <string>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/store/record_queries.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// The shared row reader of the reminder lists: decodes each row in order, hands it to visit and
// stops at the first error, which is returned.
base::Status visitReminderTasks(Connection& conn, std::string_view sql, std::span<const Value> args,
                                const ReminderTaskStore::ReminderTaskVisitor& visit) {
  // visit runs inside the query, on the connection lent to this call, so a slow visitor keeps that
  // connection busy. A decode failure and a visitor's own error leave by the same path.
  return conn.Query(sql, args, [&visit](const Row& row) -> base::Status {
    // Column 0 must be value_json in every statement passed in. The reminder comes from that JSON
    // alone; the other columns serve to select and sort, so a write that let them drift from the
    // JSON would list a reminder under the wrong status or time.
    VELMAR_ASSIGN_OR_RETURN(auto task, base::FromJsonText<domain::ReminderTask>(row.TextView(0)));
    return visit(std::move(task));
  });
}

// The same, collected: the list, or the first error with no list.
base::Result<std::vector<domain::ReminderTask>> scanReminderTasks(Connection& conn, std::string_view sql,
                                                                  std::span<const Value> args) {
  std::vector<domain::ReminderTask> tasks;
  // VELMAR_TRY leaves the function on an error, so rows already gathered are dropped with the
  // local vector.
  VELMAR_TRY(visitReminderTasks(conn, sql, args, [&tasks](domain::ReminderTask&& task) {
    tasks.push_back(std::move(task));
    return base::Ok();
  }));
  return tasks;
}

// The SELECT of the filter's reminders, soonest next time first, and its arguments.
struct ReminderQuery {
  std::string sql;
  // One value per "?" in sql, in the same order; the two must grow together.
  std::vector<Value> args;
};

// A filter with Status "active" and TargetAgentID "dev" gives "... WHERE status <> 'archived' AND
// status = ? AND target_agent_id = ? ORDER BY ..." with the arguments "active" and "dev".
ReminderQuery matchingRemindersQuery(const domain::ReminderTaskFilter& filter) {
  ReminderQuery q{.sql = "SELECT value_json FROM reminder_tasks"};
  // The first condition added takes WHERE and later ones AND; with IncludeArchived set and no
  // other field, the statement has neither.
  std::string_view joiner = " WHERE ";
  auto add = [&](std::string_view condition, const std::string& value) {
    q.sql.append(joiner).append(condition);
    joiner = " AND ";
    // An empty value marks a condition without a placeholder. A condition with "?" must therefore
    // come with a non-empty value, which the checks on the fields below ensure.
    if (!value.empty()) q.args.emplace_back(value);
  };
  // This is added whatever Status asks for, so Status "archived" without IncludeArchived matches
  // nothing.
  if (!filter.IncludeArchived) add("status <> 'archived'", "");
  if (!filter.Status.empty()) add("status = ?", filter.Status);
  if (!filter.ConversationID.empty()) add("conversation_id = ?", filter.ConversationID);
  if (!filter.TargetAgentID.empty()) add("target_agent_id = ?", filter.TargetAgentID);
  if (!filter.TargetEmployeeID.empty()) add("target_employee_id = ?", filter.TargetEmployeeID);
  // The ID settles equal next times, so the order of a list is repeatable.
  q.sql.append(" ORDER BY next_remind_at ASC, id ASC");
  return q;
}

// Replaces the JSON and the indexed copies of the row with the reminder's ID (and, unless
// read_updated_at is empty, that update time); the number of rows changed.
base::Result<int64_t> overwriteReminderTask(Connection& conn, const domain::ReminderTask& task,
                                            const std::string& read_updated_at) {
  std::string sql =
      "UPDATE reminder_tasks SET value_json = ?, status = ?, schedule_type = ?, conversation_id = ?, "
      "target_agent_id = ?, target_employee_id = ?, next_remind_at = ?, updated_at = ? WHERE id = ?";
  // The order follows the placeholders: eight values for SET, then the ID for WHERE. The
  // created_at column is not in SET and keeps its value from the insert.
  std::vector<Value> args = {base::ToJsonText(task), task.Status, task.ScheduleType, task.ConversationID,
                             task.TargetAgentID, task.TargetEmployeeID, timeString(task.NextRemindAt),
                             timeString(task.UpdatedAt), task.ID};
  // The comparison is of text, so the caller must format the time with timeString, as the column
  // was. It is part of the UPDATE itself, which leaves no gap between check and write.
  if (!read_updated_at.empty()) {
    sql += " AND updated_at = ?";
    args.emplace_back(read_updated_at);
  }
  return conn.Exec(sql, args);
}

}  // namespace

base::Status SQLiteStore::CreateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) {
  VELMAR_TRY(CheckContext(ctx));
  // Encoded before the connection is taken, so that it is not held during the encoding.
  const std::string json = base::ToJsonText(task);
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Exec(
        "INSERT INTO reminder_tasks (id, value_json, status, schedule_type, conversation_id, "
        "target_agent_id, "
        "target_employee_id, next_remind_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {task.ID, json, task.Status, task.ScheduleType, task.ConversationID, task.TargetAgentID,
         task.TargetEmployeeID, timeString(task.NextRemindAt), timeString(task.CreatedAt),
         timeString(task.UpdatedAt)});
  }));
  return base::Ok();
}

base::Result<domain::ReminderTask> SQLiteStore::GetReminderTask(const base::Context& ctx,
                                                                std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) {
    return QueryRecord<domain::ReminderTask>(conn, "SELECT value_json FROM reminder_tasks WHERE id = ?",
                                             {id});
  });
}

base::Result<std::vector<domain::ReminderTask>> SQLiteStore::ListReminderTasks(
    const base::Context& ctx, const domain::ReminderTaskFilter& filter) {
  VELMAR_TRY(CheckContext(ctx));
  const ReminderQuery q = matchingRemindersQuery(filter);
  return WithConnection(ctx, [&](Connection& conn) { return scanReminderTasks(conn, q.sql, q.args); });
}

base::Status SQLiteStore::VisitReminderTasks(const base::Context& ctx, const domain::ReminderTaskFilter& filter,
                                             const ReminderTaskVisitor& visit) {
  VELMAR_TRY(CheckContext(ctx));
  const ReminderQuery q = matchingRemindersQuery(filter);
  // Reminders are decoded and handed over one at a time, so unlike ListReminderTasks this never
  // holds the whole list.
  return WithConnection(ctx, [&](Connection& conn) { return visitReminderTasks(conn, q.sql, q.args, visit); });
}

base::Result<std::vector<domain::ReminderTask>> SQLiteStore::ListDueReminderTasks(const base::Context& ctx,
                                                                                  const base::Time& now) {
  VELMAR_TRY(CheckContext(ctx));
  // The column holds timeString text too, so the query's <= compares like with like; a reminder
  // whose next time equals now is due.
  const Value args[] = {timeString(now)};
  return WithConnection(ctx, [&](Connection& conn) {
    return scanReminderTasks(
        conn,
        "SELECT value_json FROM reminder_tasks WHERE status = 'active' AND next_remind_at <= ? "
        "ORDER BY next_remind_at ASC, id ASC",
        args);
  });
}

base::Status SQLiteStore::UpdateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) {
    // The empty time turns the check off: the last writer wins. No row changed means no such ID,
    // which becomes ErrNotFound.
    return sqliteRequireAffected(overwriteReminderTask(conn, task, ""));
  });
}

base::Status SQLiteStore::UpdateReminderTaskIfUnchanged(const base::Context& ctx, const domain::ReminderTask& task,
                                                        const base::Time& read_updated_at) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) -> base::Status {
    // Another writer is noticed by the stored update time alone, so a writer must give task a new
    // UpdatedAt; a change that kept the old one would go unseen.
    VELMAR_ASSIGN_OR_RETURN(int64_t changed, overwriteReminderTask(conn, task, timeString(read_updated_at)));
    if (changed > 0) return base::Ok();
    // No row changed has two causes, a missing ID or another update time. This lookup by ID alone
    // tells them apart and merely picks the error; nothing has been written in either case.
    bool exists = false;
    const Value key[] = {task.ID};
    VELMAR_TRY(conn.Query("SELECT 1 FROM reminder_tasks WHERE id = ?", key, [&exists](const Row&) {
      exists = true;
      return base::Ok();
    }));
    return base::Fail(exists ? ErrConflict : ErrNotFound);
  });
}

}  // namespace velmar::store
