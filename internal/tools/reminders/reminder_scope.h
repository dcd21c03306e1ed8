// Whom an employee may remind and whose reminders it may see and change, by its role: the chairman
// and the executive assistant everyone, a team leader the members of its own team conversation, an
// employee only itself, any other role nobody. A reminder belongs to the employee it targets, so a
// leader or employee cannot reach a reminder whose target no longer exists.
//
// Thread-safety: functions over the given store views, which may be called from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "internal/base/context.h"
#include "internal/domain/employee.h"
#include "internal/domain/reminder_task.h"
#include "internal/store/employee_store.h"
#include "internal/toolapi/execution.h"

namespace velmar::tools::reminders {

// The active employee behind the calling agent (its participant of the call's conversation);
// nullopt when there is none, it cannot be read or it is not "active".
std::optional<domain::Employee> currentReminderActor(const base::Context& ctx, store::EmployeeStore& employees,
                                                     const toolapi::Execution& execution);

// Whether actor may target the employee of that ID (read from the store; a failed read: no).
bool reminderTargetAllowed(const base::Context& ctx, store::EmployeeStore& employees,
                           std::string_view target_employee_id, const domain::Employee& actor);

// Whether actor may see and change task.
bool reminderTaskAllowed(const base::Context& ctx, store::EmployeeStore& employees, const domain::Employee& actor,
                         const domain::ReminderTask& task);

}  // namespace velmar::tools::reminders
