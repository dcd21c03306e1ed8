// The chairman's todo list.
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/record_queries.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {

base::Status SQLiteStore::CreateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(todo);
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Exec(
        "INSERT INTO chairman_todos (id, value_json, status, priority, assignee_employee_id, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {todo.ID, json, todo.Status, todo.Priority, todo.AssigneeEmployeeID, timeString(todo.CreatedAt),
         timeString(todo.UpdatedAt)});
  }));
  return base::Ok();
}

base::Result<domain::ChairmanTodo> SQLiteStore::GetChairmanTodo(const base::Context& ctx,
                                                                std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) {
    return QueryRecord<domain::ChairmanTodo>(conn, "SELECT value_json FROM chairman_todos WHERE id = ?",
                                             {id});
  });
}

// Builds the statement from the filter's non-empty fields. Filter values are bound, not spliced
// into the text, and each is appended to args right after its condition, so values and
// placeholders stay in step. Status "completed" with priority "urgent" gives WHERE status <>
// 'archived' AND status = ? AND priority = ?, with those two values in that order.
base::Result<std::vector<domain::ChairmanTodo>> SQLiteStore::ListChairmanTodos(
    const base::Context& ctx, const domain::ChairmanTodoFilter& filter) {
  VELMAR_TRY(CheckContext(ctx));
  std::string sql = "SELECT value_json FROM chairman_todos";
  std::vector<Value> args;
  std::string_view joiner = " WHERE ";
  auto add = [&](std::string_view condition) {
    sql.append(joiner).append(condition);
    joiner = " AND ";
  };
  // This holds beside an explicit status, so asking for "archived" without IncludeArchived matches
  // nothing.
  if (!filter.IncludeArchived) add("status <> 'archived'");
  if (!filter.Status.empty()) {
    add("status = ?");
    args.emplace_back(filter.Status);
  }
  if (!filter.Priority.empty()) {
    add("priority = ?");
    args.emplace_back(filter.Priority);
  }
  if (!filter.AssigneeEmployeeID.empty()) {
    add("assignee_employee_id = ?");
    args.emplace_back(filter.AssigneeEmployeeID);
  }
  sql.append(" ORDER BY created_at ASC, id ASC");

  std::vector<domain::ChairmanTodo> todos;
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Query(sql, args, [&todos](const Row& row) -> base::Status {
      VELMAR_ASSIGN_OR_RETURN(auto todo, base::FromJsonText<domain::ChairmanTodo>(row.TextView(0)));
      todos.push_back(std::move(todo));
      return base::Ok();
    });
  }));
  return todos;
}

base::Status SQLiteStore::UpdateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(todo);
  return WithConnection(ctx, [&](Connection& conn) {
    return sqliteRequireAffected(conn.Exec(
        "UPDATE chairman_todos SET value_json = ?, status = ?, priority = ?, assignee_employee_id = ?, "
        "updated_at = ? WHERE id = ?",
        {json, todo.Status, todo.Priority, todo.AssigneeEmployeeID, timeString(todo.UpdatedAt), todo.ID}));
  });
}

}  // namespace velmar::store
