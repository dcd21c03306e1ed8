// The store view of employees (employees.cpp).
//
// The store sets no IDs and no times. Rows are ordered by creation time text, then ID.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/employee.h"

namespace velmar::store {

class EmployeeStore {
 public:
  virtual ~EmployeeStore() = default;

  // A duplicate ID fails with the database's uniqueness error.
  virtual base::Status CreateEmployee(const base::Context& ctx, const domain::Employee& employee) = 0;
  virtual base::Result<domain::Employee> GetEmployee(const base::Context& ctx, std::string_view id) = 0;
  virtual base::Result<std::vector<domain::Employee>> ListEmployees(const base::Context& ctx) = 0;
  // The first employee in that order whose status is active and whose participant ID is the one
  // given, or nullopt; read by an index, so the cost does not follow the company's size.
  virtual base::Result<std::optional<domain::Employee>> FindActiveEmployeeByParticipant(
      const base::Context& ctx, std::string_view participant_id) = 0;
  // Rewrites every column of the row with the employee's ID; ErrNotFound when there is none.
  virtual base::Status UpdateEmployee(const base::Context& ctx, const domain::Employee& employee) = 0;
  virtual base::Status DeleteEmployee(const base::Context& ctx, std::string_view id) = 0;

 protected:
  EmployeeStore() = default;
  EmployeeStore(const EmployeeStore&) = default;
  EmployeeStore& operator=(const EmployeeStore&) = default;
};

}  // namespace velmar::store
