// Employees: the rows of `employees`, each the whole record as JSON with copies of its status,
// role, team, conversation and times for the organisation services' queries.
#include <string>

#include "internal/base/json.h"
#include "internal/store/record_queries.h"
#include "internal/store/schema.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {

// The JSON and the copied columns come from the same object, which keeps them in agreement; reads
// decode the JSON, while filtering and sorting use the columns.
base::Status SQLiteStore::CreateEmployee(const base::Context& ctx, const domain::Employee& employee) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(employee);
  return WithConnection(ctx, [&](Connection& conn) -> base::Status {
    // Values bind by position, so the list below must keep the order of the column names, with the
    // update time before the creation time.
    auto inserted = conn.Exec(
        "INSERT INTO employees (id, value_json, status, role, team_id, conversation_id, updated_at, "
        "created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {employee.ID, json, employee.Status, employee.Role, employee.TeamID, employee.ConversationID,
         timeString(employee.UpdatedAt), timeString(employee.CreatedAt)});
    if (!inserted) return base::Fail(inserted.error());
    return base::Ok();
  });
}

// Only the JSON is decoded. A change made to a copied column alone would not show in the employee
// returned here.
base::Result<domain::Employee> SQLiteStore::GetEmployee(const base::Context& ctx, std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecord<domain::Employee>(conn, "SELECT value_json FROM employees WHERE id = ?", {id});
  });
}

base::Result<std::vector<domain::Employee>> SQLiteStore::ListEmployees(const base::Context& ctx) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    // The ID settles equal creation times, so the order is the same on every call.
    return QueryRecords<domain::Employee>(conn, "SELECT value_json FROM employees ORDER BY created_at, id",
                                          {});
  });
}

base::Result<std::optional<domain::Employee>> SQLiteStore::FindActiveEmployeeByParticipant(
    const base::Context& ctx, std::string_view participant_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) -> base::Result<std::optional<domain::Employee>> {
    // INDEXED BY makes SQLite reject the statement when the index is missing or cannot serve it,
    // instead of falling back to a full scan. The participant expression therefore has to keep
    // matching the one the index was built on.
    VELMAR_ASSIGN_OR_RETURN(
        std::vector<domain::Employee> found,
        QueryRecords<domain::Employee>(conn,
                                       "SELECT value_json FROM employees INDEXED BY idx_employees_participant_active "
                                       "WHERE " VELMAR_SQL_EMPLOYEE_PARTICIPANT_ID " = ? AND status = 'active' "
                                       "ORDER BY created_at, id LIMIT 1",
                                       {participant_id}));
    // No match is a success without a value, unlike GetEmployee, which reports a missing record as
    // an error.
    if (found.empty()) return std::optional<domain::Employee>();
    return std::optional<domain::Employee>(std::move(found.front()));
  });
}

// Nothing is merged with the stored row, so the caller passes a complete record. That includes
// CreatedAt: a different value would move the employee within the list order.
base::Status SQLiteStore::UpdateEmployee(const base::Context& ctx, const domain::Employee& employee) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(employee);
  return WithConnection(ctx, [&](Connection& conn) {
    // An UPDATE that matches no row is a success to SQLite; the affected-row check is what turns
    // it into ErrNotFound.
    return sqliteRequireAffected(conn.Exec(
        "UPDATE employees SET value_json = ?, status = ?, role = ?, team_id = ?, conversation_id = ?, "
        "updated_at = ?, created_at = ? WHERE id = ?",
        {json, employee.Status, employee.Role, employee.TeamID, employee.ConversationID,
         timeString(employee.UpdatedAt), timeString(employee.CreatedAt), employee.ID}));
  });
}

base::Status SQLiteStore::DeleteEmployee(const base::Context& ctx, std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) {
    // Deleting the same ID twice therefore fails the second time.
    return sqliteRequireAffected(conn.Exec("DELETE FROM employees WHERE id = ?", {id}));
  });
}

}  // namespace velmar::store
