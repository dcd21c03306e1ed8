// The one way a reminder record is changed once it exists: a read-modify-write that never undoes
// a change another writer made since the record was read. The scanner, the reminder tools and the
// reminder endpoints each read the record, apply their own change and write it with a write that
// holds only while the stored update time is the one read; when another write came first, the
// record is read again and the same change applied to it.
//
// Thread-safety: safe from any thread, as the store is.
#pragma once

#include <functional>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/reminder_task.h"
#include "internal/store/reminder_task_store.h"

namespace velmar::reminder {

// Applies the writer's change to a record in place; false leaves the record as it is (nothing to
// write). It is called again with the fresh record after a conflict, so it must set what it
// changes from what it finds, not from what it once read.
using ReminderChange = std::function<bool(domain::ReminderTask&)>;

// Applies change to read (the record as the caller read it), stamps UpdatedAt with now (UTC; just
// after the read one when the clock has not passed it, so that every write changes the stamp)
// and writes it; on a conflict re-reads and tries again, a few times. Returns the record as
// written, or as found when the change left it alone. Errors: the store's (ErrNotFound once the
// record is gone, ErrConflict when other writers kept coming first).
base::Result<domain::ReminderTask> ChangeReminderTask(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                                      domain::ReminderTask read, base::Time now,
                                                      const ReminderChange& change);

}  // namespace velmar::reminder
