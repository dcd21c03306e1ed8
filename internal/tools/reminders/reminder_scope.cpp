#include "internal/tools/reminders/reminder_scope.h"

#include "internal/base/text.h"
#include "internal/tools/team/roster.h"

namespace velmar::tools::reminders {
namespace {

bool reachesEveryone(const domain::Employee& actor) {
  return actor.Role == domain::kEmployeeRoleExecutiveAssistant || actor.Role == domain::kEmployeeRoleChairman;
}

}  // namespace

std::optional<domain::Employee> currentReminderActor(const base::Context& ctx, store::EmployeeStore& employees,
                                                     const toolapi::Execution& execution) {
  auto actor = team::currentEmployee(ctx, &employees, execution.AgentConfig.ID, execution.Conversation);
  if (!actor || actor->Status != domain::kEmployeeStatusActive) return std::nullopt;
  return actor;
}

bool reminderTargetAllowed(const base::Context& ctx, store::EmployeeStore& employees,
                           std::string_view target_employee_id, const domain::Employee& actor) {
  if (reachesEveryone(actor)) return true;
  auto target = employees.GetEmployee(ctx, target_employee_id);
  if (!target || actor.ID.empty() || target->ID.empty()) return false;
  if (actor.Role == domain::kEmployeeRoleEmployee) return actor.ID == target->ID;
  if (actor.Role == domain::kEmployeeRoleTeamLeader) {
    return !actor.ConversationID.empty() && actor.ConversationID == target->ConversationID;
  }
  return false;
}

bool reminderTaskAllowed(const base::Context& ctx, store::EmployeeStore& employees, const domain::Employee& actor,
                         const domain::ReminderTask& task) {
  if (reachesEveryone(actor)) return true;
  if (task.TargetEmployeeID.empty()) return false;
  return reminderTargetAllowed(ctx, employees, task.TargetEmployeeID, actor);
}

}  // namespace velmar::tools::reminders
