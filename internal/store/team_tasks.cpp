// The task board's tasks and the employees' plans, with the revision check that protects
// concurrent editors: a row is overwritten only while its stored revision is the one the writer
// read.
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/store/record_queries.h"
#include "internal/store/schema.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// The columns beside value_json repeat fields of the record, so that SQL can filter, sort and
// check revisions on them; they have to be written together with the JSON. The comparison in the
// WHERE clause is the revision check itself: with revision 2 stored and 1 expected, no row matches
// and nothing is written. created_at is not set, so the column keeps the time of the insert.
constexpr std::string_view kUpdateTaskSQL =
    "UPDATE team_tasks SET value_json = ?, team_id = ?, conversation_id = ?, status = ?, priority = ?, "
    "assignee_employee_id = ?, revision = ?, updated_at = ? WHERE id = ? AND revision = ?";

// Why a revision-checked write changed no row: ErrNotFound when the row is gone, ErrConflict when
// it is there (so its revision differs), or the error of reading it.
template <class Reader>
base::Status MissedRevisionError(Reader& reader, std::string_view sql, std::initializer_list<Value> key) {
  bool exists = false;
  // The callback runs only when a row is found, and the row's content is not looked at. The
  // caller's statement therefore has to select by key alone, without the revision, or a conflict
  // would be taken for a missing row.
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
  // The arguments follow the order of the placeholders. The two revisions have different places:
  // task.Revision is the new value in the SET list, expected_revision comes last and is compared
  // with the stored one.
  VELMAR_ASSIGN_OR_RETURN(
      int64_t changed,
      writer.Exec(kUpdateTaskSQL, {base::ToJsonText(task), task.TeamID, task.ConversationID, task.Status,
                                   task.Priority, task.AssigneeEmployeeID, task.Revision,
                                   timeString(task.UpdatedAt), task.ID, expected_revision}));
  // SQLite counts a matched row as changed even when the new values equal the old ones, so writing
  // the same revision again still succeeds.
  if (changed > 0) return base::Ok();
  return MissedRevisionError(writer, "SELECT revision FROM team_tasks WHERE id = ?", {task.ID});
}

// The same text as the board index's, so that a team's list is read in the index's order.
constexpr char kBoardOrder[] = " ORDER BY " VELMAR_SQL_TEAM_TASK_BOARD_ORDER_OF("team_tasks.") " ASC";

// The WHERE clause of a filter over team_tasks and its arguments; further conditions join it.
struct TaskQuery {
  // Turns each filter field that is set into a condition. For ConversationID "conv-1" and Status
  // "blocked" the clause is the archive condition, then conversation_id = ? and status = ?, with
  // "conv-1" and "blocked" as arguments in that order. The columns carry the table's name because
  // the clause also serves a join.
  explicit TaskQuery(const domain::TeamTaskFilter& filter) {
    // This condition is added beside the one on Status, not replaced by it: asking for "archived"
    // without IncludeArchived gives two conditions that no row meets, hence an empty list.
    if (!filter.IncludeArchived) Add("team_tasks.status NOT IN ('archived', 'cancelled')");
    AddEqual("team_tasks.team_id", filter.TeamID);
    AddEqual("team_tasks.conversation_id", filter.ConversationID);
    AddEqual("team_tasks.status", filter.Status);
    AddEqual("team_tasks.assignee_employee_id", filter.AssigneeEmployeeID);
  }

  // The first condition opens the clause with WHERE and later ones are joined with AND. AND binds
  // tighter than OR, so a condition with alternatives has to bring its own parentheses.
  void Add(std::string_view condition) { sql.append(sql.empty() ? " WHERE " : " AND ").append(condition); }
  void AddEqual(std::string_view column, const std::string& value) {
    // An empty field means no restriction, so a filter cannot ask for tasks without an assignee;
    // kEmployeeWork adds a condition of its own for them.
    if (value.empty()) return;
    Add(std::string(column) + " = ?");
    // args must grow in the order in which the placeholders enter sql, as the values are bound by
    // position.
    args.emplace_back(value);
  }

  std::string sql;
  std::vector<Value> args;
};

}  // namespace

base::Status SQLiteStore::CreateTeamTask(const base::Context& ctx, const domain::TeamTask& task) {
  VELMAR_TRY(CheckContext(ctx));
  // Encoded before the connection is taken, so that other callers do not wait for it.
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
    // The record is decoded from value_json alone; the copied columns decide which rows are found,
    // not what the caller gets.
    return QueryRecord<domain::TeamTask>(conn, "SELECT value_json FROM team_tasks WHERE id = ?", {id});
  });
}

base::Result<std::vector<domain::TeamTask>> SQLiteStore::ListTeamTasks(const base::Context& ctx,
                                                                       const domain::TeamTaskFilter& filter) {
  VELMAR_TRY(CheckContext(ctx));
  TaskQuery query(filter);
  // query.sql holds only the WHERE clause up to here and the whole statement afterwards, so every
  // Add has to come before this line.
  query.sql = "SELECT value_json FROM team_tasks" + query.sql + kBoardOrder;
  return WithReader(
      ctx, [&](Connection& conn) { return QueryRecords<domain::TeamTask>(conn, query.sql, query.args); });
}

base::Result<std::vector<TeamTaskWithPlans>> SQLiteStore::ListTeamTasksWithPlans(
    const base::Context& ctx, const domain::TeamTaskFilter& filter) {
  VELMAR_TRY(CheckContext(ctx));
  TaskQuery query(filter);
  // A task's rows come together (the order ends with its ID), one for each of its plans, or one
  // with no plan.
  query.sql =
      "SELECT team_tasks.id, team_tasks.value_json, team_task_agent_plans.value_json FROM team_tasks "
      "LEFT JOIN team_task_agent_plans ON team_task_agent_plans.task_id = team_tasks.id" +
      query.sql + kBoardOrder + ", team_task_agent_plans.employee_id ASC";
  std::vector<TeamTaskWithPlans> listed;
  VELMAR_TRY(WithReader(ctx, [&](Connection& conn) {
    return conn.Query(query.sql, query.args, [&listed](const Row& row) -> base::Status {
      // A new ID starts a new entry; the same ID as the last entry's adds only a plan. A task with
      // plans of emp-a and emp-b comes as two rows: the first decodes the task and stores plan
      // emp-a, the second skips the task and stores plan emp-b. Comparing with the last entry is
      // enough only because a task's rows are adjacent.
      if (listed.empty() || listed.back().Task.ID != row.TextView(0)) {
        VELMAR_ASSIGN_OR_RETURN(auto task, base::FromJsonText<domain::TeamTask>(row.TextView(1)));
        listed.push_back({.Task = std::move(task)});
      }
      // The left join gives NULL here for a task without plans. The check follows the push above,
      // so such a task is still listed, with an empty Plans.
      if (row.IsNull(2)) return base::Ok();
      VELMAR_ASSIGN_OR_RETURN(auto plan, base::FromJsonText<domain::TeamTaskAgentPlan>(row.TextView(2)));
      listed.back().Plans.push_back(std::move(plan));
      return base::Ok();
    });
  }));
  return listed;
}

base::Result<std::vector<domain::TeamTask>> SQLiteStore::ListSelectedTeamTasks(
    const base::Context& ctx, const domain::TeamTaskFilter& filter, const TeamTaskSelection& selection,
    size_t limit) {
  VELMAR_TRY(CheckContext(ctx));
  TaskQuery query(filter);
  switch (selection.Of) {
    case TeamTaskSelection::Kind::kAll:
      break;
    case TeamTaskSelection::Kind::kCompanyAttention:
      // The outer parentheses keep the alternatives together when Add joins them to the filter
      // with AND; without them a cancelled task whose hand-over failed would pass the archive
      // condition by.
      query.Add(
          "(status = 'blocked' OR (status = 'review' AND json_extract(value_json, '$.origin') = 'chairman') "
          "OR json_extract(value_json, '$.dispatchStatus') = 'failed')");
      break;
    case TeamTaskSelection::Kind::kEmployeeWork: {
      // The collaborators are looked into only where the employee's ID, as the encoder writes it,
      // occurs in the task's text, so that tasks of others cost no JSON parse.
      const std::string quoted = base::EncodeJson(base::Json(selection.EmployeeID));
      query.Add(
          "(assignee_employee_id = '' OR assignee_employee_id = ? OR (instr(value_json, ?) > 0 AND EXISTS "
          "(SELECT 1 FROM json_each(value_json, '$.collaboratorEmployeeIds') WHERE value = ?)))");
      // The condition was added last, so its three values go behind the filter's own: the
      // assignee, the text for instr, and the collaborator.
      query.args.insert(query.args.end(),
                        {Value(selection.EmployeeID), Value(quoted), Value(selection.EmployeeID)});
      break;
    }
  }
  query.sql = "SELECT value_json FROM team_tasks" + query.sql + kBoardOrder + " LIMIT ?";
  // LIMIT is the last placeholder, so its value is appended last. A limit of 0 gives an empty
  // list; one beyond the range of int64_t turns negative in the cast, which SQLite reads as no
  // limit.
  query.args.emplace_back(static_cast<int64_t>(limit));
  return WithReader(
      ctx, [&](Connection& conn) { return QueryRecords<domain::TeamTask>(conn, query.sql, query.args); });
}

base::Result<std::map<std::string, int64_t, std::less<>>> SQLiteStore::CountTeamTasksByStatus(
    const base::Context& ctx, const domain::TeamTaskFilter& filter) {
  VELMAR_TRY(CheckContext(ctx));
  TaskQuery query(filter);
  query.sql = "SELECT status, count(*) FROM team_tasks" + query.sql + " GROUP BY status";
  std::map<std::string, int64_t, std::less<>> counts;
  VELMAR_TRY(WithReader(ctx, [&](Connection& conn) {
    return conn.Query(query.sql, query.args, [&counts](const Row& row) -> base::Status {
      // GROUP BY returns one row for each status, so a plain assignment is enough.
      counts[std::string(row.TextView(0))] = row.Int64(1);
      return base::Ok();
    });
  }));
  return counts;
}

base::Result<bool> SQLiteStore::HasHandedOutTeamTask(const base::Context& ctx,
                                                     std::string_view conversation_id,
                                                     std::string_view assignee_employee_id,
                                                     std::string_view except_task_id) {
  VELMAR_TRY(CheckContext(ctx));
  bool found = false;
  VELMAR_TRY(WithReader(ctx, [&](Connection& conn) {
    // INDEXED BY makes SQLite refuse the statement when it cannot use the named index, rather than
    // scan the table. A change to these conditions or to the index therefore has to keep the two
    // matching. One row answers the question, hence LIMIT 1.
    return conn.Query(
        "SELECT 1 FROM team_tasks INDEXED BY idx_team_tasks_handed_out WHERE conversation_id = ? "
        "AND assignee_employee_id = ? AND id <> ? AND " VELMAR_SQL_TEAM_TASK_HANDED_OUT " LIMIT 1",
        {conversation_id, assignee_employee_id, except_task_id}, [&found](const Row&) {
          found = true;
          return base::Ok();
        });
  }));
  return found;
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
    // The updates run in list order and see each other's writes. A task listed twice needs the
    // revision of its first write as the second expectation: 1 raised to 2, then 2 expected. The
    // first error leaves the lambda, and the transaction undoes the overwrites before it.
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
    // The plans have to go first: they are found through the conversation's task rows, and once
    // those were deleted the subquery would select nothing and the plans would remain.
    VELMAR_TRY(
        tx.Exec("DELETE FROM team_task_agent_plans WHERE task_id IN (SELECT id FROM team_tasks WHERE "
                "conversation_id = ?)",
                {conversation_id}));
    // The number of deleted rows is not looked at, so a conversation without tasks succeeds.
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
    // The task itself is not looked up, so an unknown one gives an empty list, not ErrNotFound.
    // Text order puts "emp-10" before "emp-2".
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
    // 0 stands for "no plan was read". A plan should therefore be written with a revision other
    // than 0: passing a stored 0 back as the expected revision would lead to the insert again, not
    // to an overwrite.
    if (expected_revision == 0) {
      auto inserted = conn.Exec(
          "INSERT INTO team_task_agent_plans (task_id, employee_id, value_json, revision, updated_at) "
          "VALUES (?, ?, ?, ?, ?)",
          {plan.TaskID, plan.EmployeeID, json, plan.Revision, timeString(plan.UpdatedAt)});
      if (inserted) return base::Ok();
      // Somebody else created the plan first: that is a conflict. When no plan is there, or it
      // cannot be read, the insert's own error says what went wrong.
      auto missed = MissedRevisionError(conn, kSelectRevision, {plan.TaskID, plan.EmployeeID});
      // MissedRevisionError has no successful result, so the test that matters is which error it
      // gives: only ErrConflict shows that a plan is there.
      if (!missed && base::Is(missed.error(), ErrConflict)) return missed;
      return base::Fail(inserted.error());
    }
    VELMAR_ASSIGN_OR_RETURN(
        int64_t changed,
        conn.Exec("UPDATE team_task_agent_plans SET value_json = ?, revision = ?, updated_at = ? "
                  "WHERE task_id = ? AND employee_id = ? AND revision = ?",
                  {json, plan.Revision, timeString(plan.UpdatedAt), plan.TaskID, plan.EmployeeID,
                   expected_revision}));
    // A matched row ends the save; otherwise the read by key, under the same hold of the
    // connection, tells a stale revision from a missing plan.
    if (changed > 0) return base::Ok();
    return MissedRevisionError(conn, kSelectRevision, {plan.TaskID, plan.EmployeeID});
  });
}

}  // namespace velmar::store
