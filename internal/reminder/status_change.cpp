/*
 * Changes a reminder's status by handing ChangeReminderTask a callback that edits the record. A
 * plain status change accepts whatever it finds, so its callback returns true. Resume and archive
 * test the record first and can refuse; they go through a helper that carries the reason for the
 * refusal out of the callback. The tests sit inside the callback, not before the call, because the
 * record passed to it may be newer than the caller's read.
 */
#include "internal/reminder/status_change.h"

#include <optional>

#include "internal/reminder/change.h"
#include "internal/reminder/schedule.h"

namespace velmar::reminder {

const base::Error ErrNotPaused = base::Error::Sentinel("reminder is not paused", base::ErrorKind::kFailedPrecondition);
const base::Error ErrRepeatReached =
    base::Error::Sentinel("reminder reached its repeat count", base::ErrorKind::kFailedPrecondition);
const base::Error ErrResumeSchedule =
    base::Error::Sentinel("reminder schedule cannot be resumed", base::ErrorKind::kFailedPrecondition);
const base::Error ErrNotFinished =
    base::Error::Sentinel("reminder is neither completed nor cancelled", base::ErrorKind::kFailedPrecondition);

namespace {

// ChangeReminderTask with a change that may refuse: the refusal of the last attempt, if any, is
// the answer.
base::Result<domain::ReminderTask> changeOrRefuse(
    const base::Context& ctx, store::ReminderTaskStore& reminders, const domain::ReminderTask& read, base::Time now,
    const std::function<std::optional<base::Error>(domain::ReminderTask&)>& change) {
  // Lives outside the callback and is overwritten on each attempt, so a refusal from an earlier
  // attempt does not survive a later one that accepts.
  std::optional<base::Error> refused;
  auto changed = ChangeReminderTask(ctx, reminders, read, now, [&](domain::ReminderTask& task) {
    refused = change(task);
    return !refused;
  });
  // Tested before changed is returned: the callback's false says only that it refused, not why.
  if (refused) return base::Fail(*refused);
  return changed;
}

}  // namespace

base::Result<domain::ReminderTask> SetReminderStatus(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                                     const domain::ReminderTask& read, base::Time now,
                                                     const domain::ReminderTaskStatus& status) {
  return ChangeReminderTask(ctx, reminders, read, now, [&](domain::ReminderTask& task) {
    task.Status = status;
    return true;
  });
}

base::Result<domain::ReminderTask> ResumeReminder(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                                  const domain::ReminderTask& read, base::Time now) {
  // Fixed once, so repeated attempts compare against the same instant.
  const base::Time at = now.UTC();
  return changeOrRefuse(ctx, reminders, read, now, [&](domain::ReminderTask& task) -> std::optional<base::Error> {
    if (task.Status != domain::kReminderPaused) {
      return base::Error::WithPayload(ErrNotPaused.Text(), task.Status, ErrNotPaused);
    }
    // A RepeatCount below 1 sets no limit. With RepeatCount 3, a TriggerCount of 2 may resume and
    // 3 may not.
    if (task.RepeatCount >= 1 && task.TriggerCount >= task.RepeatCount) return ErrRepeatReached;
    // A time equal to now counts as passed. A reminder due at 09:00 and resumed at 08:00 keeps
    // 09:00; resumed at 09:00 it gets a newly computed time.
    if (!task.NextRemindAt.After(at)) {
      auto next = NextTriggerTime(at, task);
      // Returns before NextRemindAt or Status is assigned, so a schedule that fails leaves both as
      // they were.
      if (!next) return base::Error::WrapWithText(next.error().Text(), ErrResumeSchedule);
      task.NextRemindAt = *next;
    }
    task.Status = domain::kReminderActive;
    return std::nullopt;
  });
}

base::Result<domain::ReminderTask> ArchiveReminder(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                                   const domain::ReminderTask& read, base::Time now) {
  return changeOrRefuse(ctx, reminders, read, now, [](domain::ReminderTask& task) -> std::optional<base::Error> {
    // An archived reminder is refused as well, so archiving twice ends in ErrNotFinished.
    if (task.Status != domain::kReminderCompleted && task.Status != domain::kReminderCancelled) return ErrNotFinished;
    task.Status = domain::kReminderArchived;
    return std::nullopt;
  });
}

}  // namespace velmar::reminder
