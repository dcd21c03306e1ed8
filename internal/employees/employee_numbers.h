// Employee numbers: four decimal digits. "0000" belongs to the chairman; every other employee gets
// the smallest number from "0001" to "9999" that no stored employee record bears, whatever its
// status: a dismissed (inactive) employee keeps its number, a deleted record frees it.
//
// Nothing here locks or writes: a caller that assigns a number and then stores the record holds
// the organisation lock (organisation_lock.h) across both.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/employee.h"
#include "internal/domain/numbers.h"

namespace velmar::store {
class EmployeeStore;
}  // namespace velmar::store

namespace velmar::employees {

// The chairman's own number.
inline constexpr std::string_view kChairmanEmployeeID = "0000";

// The record unchanged when its trimmed ID is not blank; otherwise with NextEmployeeID's number for
// its role. Writes nothing.
base::Result<domain::Employee> AssignEmployeeID(const base::Context& ctx, store::EmployeeStore& employees,
                                                domain::Employee employee);

// NextEmployeeIDFromUsed over every stored employee record; or the listing's error.
base::Result<std::string> NextEmployeeID(const base::Context& ctx, store::EmployeeStore& employees,
                                         std::string_view role);

// The trimmed, non-blank IDs of the records.
domain::NumberSet UsedEmployeeIDs(const std::vector<domain::Employee>& employees);

// For the role exactly "chairman": "0000", or "董事长工号 0000 已存在" when it is used. For any other
// role: "0001" ... "9999", the first not in used, or "员工工号已用尽" when all are.
base::Result<std::string> NextEmployeeIDFromUsed(std::string_view role, const domain::NumberSet& used);

}  // namespace velmar::employees
