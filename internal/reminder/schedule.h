// When a reminder is due: the checks of a new reminder's schedule, its first time, and the time
// after each delivery.
//
// An interval reminder keeps the grid of its first time: the next time is the first point of
// NextRemindAt + k × interval strictly after now, so missed periods are skipped and nothing drifts
// by the time a delivery takes. A cron reminder's next time is the first time strictly after now
// that its expression names in its zone (cron_schedule.h, zone.h); missed times are skipped too.
// All times are returned in UTC.
//
// Errors carry the texts of errors.h (kInvalidArgument).
// Thread-safety: pure functions.
#pragma once

#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/reminder_task.h"

namespace velmar::reminder {

// Checks the schedule fields of a new reminder, stores its cron expression trimmed and its zone
// under the name the zone rule gives ("Local" for an empty or "local" zone), and sets its first
// NextRemindAt: one interval after now, or the cron expression's first time after now.
base::Status PrepareSchedule(domain::ReminderTask& task, base::Time now);

// The next due time of an existing reminder after now.
base::Result<base::Time> NextTriggerTime(base::Time now, const domain::ReminderTask& task);

}  // namespace velmar::reminder
