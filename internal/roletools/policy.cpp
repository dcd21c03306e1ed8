/*
 * Keeps the role table as compact bit masks and expands it once into the Policy rows that callers
 * see. Lookup, Allowed and Required go through Find, which trims the tool name and scans the rows;
 * Configurable combines two of them. A name without a row is open to every role and required of
 * none. Each row's single mask fills both role lists.
 */
#include "internal/roletools/policy.h"

#include <algorithm>

#include "internal/base/text.h"

namespace velmar::roletools {
namespace {

// One bit per role, so a row can combine them: kT | kA is 6, which RoleList turns into team leader
// and executive assistant.
enum Roles : unsigned { kE = 1, kT = 2, kA = 4 };

struct Row {
  std::string_view name;
  unsigned roles;  // required, and so allowed
};

// Row order is visible outside: Policies() keeps it and EffectiveToolbox appends names in it, so
// moving a row changes their output.
constexpr Row kRows[] = {
    {"send_message", kE | kT | kA},
    {"read_messages", kE | kT | kA},
    {"list_positions", kE | kT | kA},
    {"list_employees", kE | kT | kA},
    {"read_employee", kE | kT | kA},
    {"team_task_list", kE | kT | kA},
    {"team_task_read", kE | kT | kA},
    {"team_task_plan_update", kE | kT},
    {"team_task_claim", kE | kT},
    {"team_task_submit", kE | kT},
    {"team_task_block", kE | kT},
    {"recruit_employee", kT},
    {"team_task_manage_create", kT},
    {"team_task_update", kT | kA},
    {"team_task_dependencies_update", kT | kA},
    {"team_task_assign", kT | kA},
    {"team_task_accept", kT},
    {"team_task_reject", kT | kA},
    {"team_task_resume", kT | kA},
    {"team_task_archive", kT | kA},
    {"team_task_retry_dispatch", kT | kA},
    {"team_task_collaborators_update", kT},
    {"team_task_cancel", kT | kA},
    {"list_team_templates", kA},
    {"list_teams", kA},
    {"create_team", kA},
    {"delete_team", kA},
    {"register_reminder", kE | kT | kA},
    {"list_reminders", kE | kT | kA},
    {"cancel_reminder", kE | kT | kA},
    {"pause_reminder", kE | kT | kA},
    {"resume_reminder", kE | kT | kA},
    {"archive_reminder", kE | kT | kA},
    {"memory_list", kE | kT | kA},
    {"memory_read", kE | kT | kA},
    {"memory_search", kE | kT | kA},
    {"chairman_todo_list", kA},
    {"chairman_todo_create", kA},
    {"chairman_todo_update", kA},
    {"chairman_todo_archive", kA},
    {"company_team_task_create", kA},
};

std::vector<domain::EmployeeRole> RoleList(unsigned roles) {
  std::vector<domain::EmployeeRole> list;
  if (roles & kE) list.emplace_back(domain::kEmployeeRoleEmployee);
  if (roles & kT) list.emplace_back(domain::kEmployeeRoleTeamLeader);
  if (roles & kA) list.emplace_back(domain::kEmployeeRoleExecutiveAssistant);
  return list;
}

// The pointer leads into the static vector of Policies(), so it stays valid after the return.
const Policy* Find(std::string_view tool) {
  const std::string_view name = base::TrimSpace(tool);
  for (const Policy& row : Policies()) {
    if (row.Name == name) return &row;
  }
  return nullptr;
}

bool Lists(const std::vector<domain::EmployeeRole>& roles, std::string_view role) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

}  // namespace

std::span<const Policy> Policies() {
  static const std::vector<Policy> policies = [] {
    std::vector<Policy> out;
    for (const Row& row : kRows) out.push_back({std::string(row.name), RoleList(row.roles), RoleList(row.roles)});
    return out;
  }();
  return policies;
}

std::optional<Policy> Lookup(std::string_view tool) {
  const Policy* row = Find(tool);
  if (!row) return std::nullopt;
  return *row;
}

bool Allowed(std::string_view role, std::string_view tool) {
  const Policy* row = Find(tool);
  // The null test must come first, because the others read the row. An unknown role passes for a
  // tool without a row but fails on a row that lists roles.
  return !row || row->AllowedRoles.empty() || Lists(row->AllowedRoles, role);
}

bool Required(std::string_view role, std::string_view tool) {
  const Policy* row = Find(tool);
  return row && Lists(row->RequiredRoles, role);
}

// For "employee", "bash" has no row, so it is allowed and not required: true. "recruit_employee"
// fails Allowed and "send_message" is required, so both give false.
bool Configurable(std::string_view role, std::string_view tool) { return Allowed(role, tool) && !Required(role, tool); }

}  // namespace velmar::roletools
