// A reminder view for tests of the writers that read a reminder and write it back: it serves the
// store it wraps, and just after one read of a reminder it runs a hook, which stands for another
// writer (the scanner's delivery) that comes between that read and the write that follows.
//
// Thread-safety: one test thread; the hook is armed between calls.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "internal/store/reminder_task_store.h"

namespace velmar::store::testing {

class ReminderStoreWithInterloper final : public ReminderTaskStore {
 public:
  explicit ReminderStoreWithInterloper(std::shared_ptr<ReminderTaskStore> inner) : inner_(std::move(inner)) {}

  // Runs once, after the next GetReminderTask has read its record.
  std::function<void()> after_next_read;

  base::Status CreateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) override {
    return inner_->CreateReminderTask(ctx, task);
  }
  base::Result<domain::ReminderTask> GetReminderTask(const base::Context& ctx, std::string_view id) override {
    auto read = inner_->GetReminderTask(ctx, id);
    if (auto hook = std::exchange(after_next_read, nullptr)) hook();
    return read;
  }
  base::Result<std::vector<domain::ReminderTask>> ListReminderTasks(
      const base::Context& ctx, const domain::ReminderTaskFilter& filter) override {
    return inner_->ListReminderTasks(ctx, filter);
  }
  base::Status VisitReminderTasks(const base::Context& ctx, const domain::ReminderTaskFilter& filter,
                                  const ReminderTaskVisitor& visit) override {
    return inner_->VisitReminderTasks(ctx, filter, visit);
  }
  base::Result<std::vector<domain::ReminderTask>> ListDueReminderTasks(const base::Context& ctx,
                                                                       const base::Time& now) override {
    return inner_->ListDueReminderTasks(ctx, now);
  }
  base::Status UpdateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) override {
    return inner_->UpdateReminderTask(ctx, task);
  }
  base::Status UpdateReminderTaskIfUnchanged(const base::Context& ctx, const domain::ReminderTask& task,
                                             const base::Time& read_updated_at) override {
    return inner_->UpdateReminderTaskIfUnchanged(ctx, task, read_updated_at);
  }

 private:
  std::shared_ptr<ReminderTaskStore> inner_;
};

}  // namespace velmar::store::testing
