// The task board's tasks and the employees' plans, with the revision check that protects
// concurrent editors: a row is overwritten only while its stored revision is the one the writer
// read.
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/store/record_queries.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

constexpr std::string_view kUpdateTaskSQL =
    "UPDATE team_tasks SET value_json = ?, team_id = ?, conversation_id = ?, status = ?, priority = ?, "
    "assignee_employee_id = ?, revision = ?, updated_at = ? WHERE id = ? AND revision = ?";

// Why a revision-checked write changed no row: ErrNotFound when the row is gone, ErrConflict when
// it is there (so its revision differs), or the error of reading it.
template <class Reader>
base::Status MissedRevisionError(Reader& reader, std::string_view sql, std::initializer_list<Value> key) {
  bool exists = false;
  VELMAR_TRY(reader.Query(sql, key, [&exists](const Row&) {
    exists = true;
    return base::Ok();
  }));
  return base::Fail(exists ? ErrConflict : ErrNotFound);
}

// One revision-checked overwrite of a task and, when it changed nothing, the reason; over a
// connection or inside a transaction.
template <class Writer>
base::Status OverwriteTask(Writer& writer, const domain::TeamTask& task, int64_t expected_revision) {
  VELMAR_ASSIGN_OR_RETURN(
      int64_t changed,
      writer.Exec(kUpdateTaskSQL, {base::ToJsonText(task), task.TeamID, task.ConversationID, task.Status,
                                   task.Priority, task.AssigneeEmployeeID, task.Revision,
                                   timeString(task.UpdatedAt), task.ID, expected_revision}));
  if (changed > 0) return base::Ok();
  return MissedRevisionError(writer, "SELECT revision FROM team_tasks WHERE id = ?", {task.ID});
}

}  // namespace

base::Status SQLiteStore::CreateTeamTask(const base::Context& ctx, const domain::TeamTask& task) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(task);
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Exec(
        "INSERT INTO team_tasks (id, value_json, team_id, conversation_id, status, priority, "
        "assignee_employee_id, revision, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {task.ID, json, task.TeamID, task.ConversationID, task.Status, task.Priority, task.AssigneeEmployeeID,
         task.Revision, timeString(task.CreatedAt), timeString(task.UpdatedAt)});
  }));
  return base::Ok();
}

base::Result<domain::TeamTask> SQLiteStore::GetTeamTask(const base::Context& ctx, std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecord<domain::TeamTask>(conn, "SELECT value_json FROM team_tasks WHERE id = ?", {id});
  });
}

base::Result<std::vector<domain::TeamTask>> SQLiteStore::ListTeamTasks(const base::Context& ctx,
                                                                       const domain::TeamTaskFilter& filter) {
  VELMAR_TRY(CheckContext(ctx));
  std::string sql = "SELECT value_json FROM team_tasks";
  std::vector<Value> args;
  std::string_view joiner = " WHERE ";
  auto add = [&](std::string_view condition) {
    sql.append(joiner).append(condition);
    joiner = " AND ";
  };
  auto add_equal = [&](std::string_view column, const std::string& value) {
    if (value.empty()) return;
    add(std::string(column) + " = ?");
    args.emplace_back(value);
  };
  if (!filter.IncludeArchived) add("status NOT IN ('archived', 'cancelled')");
  add_equal("team_id", filter.TeamID);
  add_equal("conversation_id", filter.ConversationID);
  add_equal("status", filter.Status);
  add_equal("assignee_employee_id", filter.AssigneeEmployeeID);
  // Blocked tasks first; then urgent, high and normal, with every other priority (low, empty,
  // unknown) together after them; then the latest change first.
  sql.append(
      " ORDER BY CASE WHEN status = 'blocked' THEN 0 ELSE 1 END, "
      "CASE priority WHEN 'urgent' THEN 0 WHEN 'high' THEN 1 WHEN 'normal' THEN 2 ELSE 3 END, "
      "updated_at DESC, id ASC");

  std::vector<domain::TeamTask> tasks;
  VELMAR_TRY(WithReader(ctx, [&](Connection& conn) {
    return conn.Query(sql, args, [&tasks](const Row& row) -> base::Status {
      VELMAR_ASSIGN_OR_RETURN(auto task, base::FromJsonText<domain::TeamTask>(row.TextView(0)));
      tasks.push_back(std::move(task));
      return base::Ok();
    });
  }));
  return tasks;
}

base::Status SQLiteStore::UpdateTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                                         int64_t expected_revision) {
  VELMAR_TRY(CheckContext(ctx));
  // The update and the follow-up read run under one hold of the connection, so no other write
  // comes between them.
  return WithConnection(ctx, [&](Connection& conn) { return OverwriteTask(conn, task, expected_revision); });
}

base::Status SQLiteStore::UpdateTeamTasks(const base::Context& ctx,
                                          std::span<const domain::TeamTaskUpdate> updates) {
  VELMAR_TRY(CheckContext(ctx));
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    for (const domain::TeamTaskUpdate& update : updates) {
      VELMAR_TRY(OverwriteTask(tx, update.Task, update.ExpectedRevision));
    }
    return base::Ok();
  });
}

base::Status SQLiteStore::DeleteTeamTasksByConversation(const base::Context& ctx,
                                                        std::string_view conversation_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    VELMAR_TRY(
        tx.Exec("DELETE FROM team_task_agent_plans WHERE task_id IN (SELECT id FROM team_tasks WHERE "
                "conversation_id = ?)",
                {conversation_id}));
    VELMAR_TRY(tx.Exec("DELETE FROM team_tasks WHERE conversation_id = ?", {conversation_id}));
    return base::Ok();
  });
}

base::Result<domain::TeamTaskAgentPlan> SQLiteStore::GetTeamTaskAgentPlan(const base::Context& ctx,
                                                                          std::string_view task_id,
                                                                          std::string_view employee_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecord<domain::TeamTaskAgentPlan>(
        conn, "SELECT value_json FROM team_task_agent_plans WHERE task_id = ? AND employee_id = ?",
        {task_id, employee_id});
  });
}

base::Result<std::vector<domain::TeamTaskAgentPlan>> SQLiteStore::ListTeamTaskAgentPlans(
    const base::Context& ctx, std::string_view task_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecords<domain::TeamTaskAgentPlan>(
        conn, "SELECT value_json FROM team_task_agent_plans WHERE task_id = ? ORDER BY employee_id ASC",
        {task_id});
  });
}

base::Status SQLiteStore::SaveTeamTaskAgentPlan(const base::Context& ctx,
                                                const domain::TeamTaskAgentPlan& plan,
                                                int64_t expected_revision) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(plan);
  constexpr std::string_view kSelectRevision =
      "SELECT revision FROM team_task_agent_plans WHERE task_id = ? AND employee_id = ?";
  return WithConnection(ctx, [&](Connection& conn) -> base::Status {
    if (expected_revision == 0) {
      auto inserted = conn.Exec(
          "INSERT INTO team_task_agent_plans (task_id, employee_id, value_json, revision, updated_at) "
          "VALUES (?, ?, ?, ?, ?)",
          {plan.TaskID, plan.EmployeeID, json, plan.Revision, timeString(plan.UpdatedAt)});
      if (inserted) return base::Ok();
      // Somebody else created the plan first: that is a conflict. When no plan is there, or it
      // cannot be read, the insert's own error says what went wrong.
      auto missed = MissedRevisionError(conn, kSelectRevision, {plan.TaskID, plan.EmployeeID});
      if (!missed && base::Is(missed.error(), ErrConflict)) return missed;
      return base::Fail(inserted.error());
    }
    VELMAR_ASSIGN_OR_RETURN(
        int64_t changed,
        conn.Exec("UPDATE team_task_agent_plans SET value_json = ?, revision = ?, updated_at = ? "
                  "WHERE task_id = ? AND employee_id = ? AND revision = ?",
                  {json, plan.Revision, timeString(plan.UpdatedAt), plan.TaskID, plan.EmployeeID,
                   expected_revision}));
    if (changed > 0) return base::Ok();
    return MissedRevisionError(conn, kSelectRevision, {plan.TaskID, plan.EmployeeID});
  });
}

}  // namespace velmar::store
