// The chairman's and the agents' changes of a reminder's status: cancel and pause (from any
// status), resume (a paused reminder that has repeats left, moved past now on its schedule) and
// archive (a completed or cancelled one). Each goes through ChangeReminderTask (change.h), so a
// delivery that lands between the caller's read and its write keeps its count and times, and the
// rules are checked again on the record as it then is.
//
// Errors: the sentinels below (kFailedPrecondition) for a status that does not allow the change,
// each caller answering with its own text; ErrResumeSchedule wraps NextTriggerTime's error; the
// store's otherwise (ErrNotFound for a reminder that is gone).
// Thread-safety: functions over the given store view, safe from any thread.
#pragma once

#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/reminder_task.h"
#include "internal/store/reminder_task_store.h"

namespace velmar::reminder {

// Resume of a reminder that is not "paused"; the status found is the error's
// domain::ReminderTaskStatus payload.
extern const base::Error ErrNotPaused;
extern const base::Error ErrRepeatReached;   // resume of one whose repeat count is reached
extern const base::Error ErrResumeSchedule;  // resume of one whose next time cannot be computed
extern const base::Error ErrNotFinished;     // archive of one neither "completed" nor "cancelled"

// Sets status ("cancelled" or "paused") whatever the current one; read is the record as read.
base::Result<domain::ReminderTask> SetReminderStatus(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                                     const domain::ReminderTask& read, base::Time now,
                                                     const domain::ReminderTaskStatus& status);

// "active" again; a NextRemindAt not after now moves to NextTriggerTime(now): missed times are
// not made up.
base::Result<domain::ReminderTask> ResumeReminder(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                                  const domain::ReminderTask& read, base::Time now);

// "archived", which lists leave out unless asked.
base::Result<domain::ReminderTask> ArchiveReminder(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                                   const domain::ReminderTask& read, base::Time now);

}  // namespace velmar::reminder
