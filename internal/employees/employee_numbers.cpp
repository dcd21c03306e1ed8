/*
 * Picks the number of a new employee in layers: AssignEmployeeID keeps a given ID or asks
 * NextEmployeeID, which lists the stored records, reduces them to a set of used numbers and leaves
 * the choice to NextEmployeeIDFromUsed. That last step needs no store, so a hire can add further
 * numbers to the set before calling it.
 */
#include "internal/employees/employee_numbers.h"

#include "internal/base/text.h"
#include "internal/store/employee_store.h"

namespace velmar::employees {

base::Result<domain::Employee> AssignEmployeeID(const base::Context& ctx, store::EmployeeStore& employees,
                                                domain::Employee employee) {
  if (!base::TrimSpace(employee.ID).empty()) return employee;
  VELMAR_ASSIGN_OR_RETURN(employee.ID, NextEmployeeID(ctx, employees, employee.Role));
  return employee;
}

base::Result<std::string> NextEmployeeID(const base::Context& ctx, store::EmployeeStore& employees,
                                         std::string_view role) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Employee> stored, employees.ListEmployees(ctx));
  return NextEmployeeIDFromUsed(role, UsedEmployeeIDs(stored));
}

domain::NumberSet UsedEmployeeIDs(const std::vector<domain::Employee>& employees) {
  domain::NumberSet used;
  for (const domain::Employee& employee : employees) {
    const std::string_view id = base::TrimSpace(employee.ID);
    if (!id.empty()) used.emplace(id);
  }
  return used;
}

base::Result<std::string> NextEmployeeIDFromUsed(std::string_view role, const domain::NumberSet& used) {
  if (role == domain::kEmployeeRoleChairman) {
    // The chairman has a single possible number, so a used 0000 is an error and never falls
    // through to the search.
    if (used.contains(kChairmanEmployeeID)) {
      return base::Fail("董事长工号 " + std::string(kChairmanEmployeeID) + " 已存在");
    }
    return std::string(kChairmanEmployeeID);
  }
  // With 0001 and 0003 used this gives 0002.
  std::optional<std::string> id = domain::SmallestFreeNumber("", used);
  if (!id) return base::Fail("员工工号已用尽");
  return *std::move(id);
}

}  // namespace velmar::employees
