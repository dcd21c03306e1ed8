/*
 * Runs an optimistic read-modify-write loop: each pass applies the caller's change to a copy of
 * the last record read and writes it against that record's update time. Only a conflict leads to a
 * fresh read and another pass; any other store error ends the loop.
 */
#include "internal/reminder/change.h"

#include "internal/store/errors.h"

namespace velmar::reminder {
namespace {

// Each conflict means another write went through, so a handful is plenty for the few writers
// of one reminder.
constexpr int kWriteAttempts = 8;

}  // namespace

base::Result<domain::ReminderTask> ChangeReminderTask(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                                      domain::ReminderTask read, base::Time now,
                                                      const ReminderChange& change) {
  for (int attempt = 1;; ++attempt) {
    domain::ReminderTask changed = read;
    if (!change(changed)) return read;
    // If the clock still stands at or before a stored 10:00:00, the new stamp is
    // 10:00:00.000000001.
    const base::Time after_read = read.UpdatedAt.UTC().Add(std::chrono::nanoseconds(1));
    changed.UpdatedAt = now.UTC().After(read.UpdatedAt) ? now.UTC() : after_read;
    base::Status written = reminders.UpdateReminderTaskIfUnchanged(ctx, changed, read.UpdatedAt);
    if (written) return changed;
    if (!base::Is(written.error(), store::ErrConflict) || attempt == kWriteAttempts) {
      return base::Fail(written.error());
    }
    VELMAR_ASSIGN_OR_RETURN(read, reminders.GetReminderTask(ctx, read.ID));
  }
}

}  // namespace velmar::reminder
