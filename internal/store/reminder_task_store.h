// The store view of reminder tasks (reminder_tasks.cpp).
//
// Each operation is one statement; a plain update is last-write-wins, the checked one compares the
// update time the writer read (no revision column). Updates never change the
// creation time. Deleting a conversation leaves the list alone.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/reminder_task.h"

namespace velmar::store {

class ReminderTaskStore {
 public:
  virtual ~ReminderTaskStore() = default;

  // Inserts the reminder as given; an existing ID fails with the database's uniqueness error.
  virtual base::Status CreateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) = 0;
  // ErrNotFound when there is no such reminder.
  virtual base::Result<domain::ReminderTask> GetReminderTask(const base::Context& ctx,
                                                             std::string_view id) = 0;
  // The reminders the filter selects, soonest next time first (then by ID).
  virtual base::Result<std::vector<domain::ReminderTask>> ListReminderTasks(
      const base::Context& ctx, const domain::ReminderTaskFilter& filter) = 0;
  // The same reminders in the same order, each handed to visit (to keep or to drop) as soon as its
  // row is decoded, so that a long list is written out as it is read instead of being held. The first error, of a
  // row that does not decode or of visit, ends the reading and is returned. visit runs while the
  // store reads: it does memory work only and never calls the store.
  using ReminderTaskVisitor = std::function<base::Status(domain::ReminderTask&&)>;
  virtual base::Status VisitReminderTasks(const base::Context& ctx, const domain::ReminderTaskFilter& filter,
                                          const ReminderTaskVisitor& visit) = 0;
  // The "active" reminders whose next time is at or before now (compared as time-column texts),
  // soonest first, then by ID. An active reminder without a next time is due at every call.
  virtual base::Result<std::vector<domain::ReminderTask>> ListDueReminderTasks(const base::Context& ctx,
                                                                               const base::Time& now) = 0;
  // Overwrites the reminder of task.ID; ErrNotFound when there is none.
  virtual base::Status UpdateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) = 0;
  // Overwrites the reminder of task.ID only while its stored update time is read_updated_at, so
  // that a writer that read the record never undoes a change made since: ErrConflict when the
  // stored record changed meanwhile (re-read it and apply the change again), ErrNotFound when
  // there is none. Writers give the record an update time after the one they read (otherwise a
  // later change with the same stamp would go unseen).
  virtual base::Status UpdateReminderTaskIfUnchanged(const base::Context& ctx, const domain::ReminderTask& task,
                                                     const base::Time& read_updated_at) = 0;

 protected:
  ReminderTaskStore() = default;
  ReminderTaskStore(const ReminderTaskStore&) = default;
  ReminderTaskStore& operator=(const ReminderTaskStore&) = default;
};

}  // namespace velmar::store
