// The role policy: 41 tools whose presence in an employee's toolbox its role alone decides. A role
// must have each tool it is required to have, and among the 41 may have only those it is allowed;
// in every row the two lists are the same, so the user can neither add nor remove these tools.
// Tools outside the policy are the user's to choose.
//
// Role names are compared exactly (a role is never trimmed; "Employee" is no role); tool names are
// trimmed. The table is fixed when the program is built.
//
// Thread-safety: pure functions over immutable data.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/employee_enums.h"

namespace velmar::roletools {

struct Policy {
  std::string Name;  // tool name
  std::vector<domain::EmployeeRole> RequiredRoles;
  std::vector<domain::EmployeeRole> AllowedRoles;

  bool operator==(const Policy&) const = default;
};

// The 41 rows, in table order; each row's roles in the order employee, team leader, executive
// assistant.
std::span<const Policy> Policies();

// A copy of the row of the trimmed tool name, or nothing.
std::optional<Policy> Lookup(std::string_view tool);

// True for a tool outside the policy or a row with no allowed roles; otherwise whether the row
// allows the role.
bool Allowed(std::string_view role, std::string_view tool);

// Whether the tool has a row that requires the role.
bool Required(std::string_view role, std::string_view tool);

// Allowed and not required: whether the user may add or remove the tool for the role. With this
// table, true exactly for the tools outside the policy.
bool Configurable(std::string_view role, std::string_view tool);

}  // namespace velmar::roletools
