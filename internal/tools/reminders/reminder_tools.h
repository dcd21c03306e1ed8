// The agents' reminder tools: register_reminder, list_reminders, cancel_reminder, pause_reminder,
// resume_reminder and archive_reminder, over the reminders of internal/reminder.
//
// Every tool acts for the active employee behind the calling agent and only within that
// employee's scope (reminder_scope.h): an employee reminds and sees only itself, a team leader its
// team, the executive assistant everyone. A reminder outside the scope reads exactly like one that
// does not exist ("找不到提醒任务或当前身份无权操作"). Without a target, register_reminder reminds
// the caller itself, in the conversation it works in.
//
// Status changes go through internal/reminder/status_change.h, so one made from a record a
// delivery changed since it was read keeps that delivery's count and times.
//
// Errors: every refusal and failure is a result with IsError set and a Chinese text the model can
// act on; only a context already ended when list_reminders or one of the four changes begins fails
// the call, with the context's error.
// Thread-safety: the tools keep no state of their own; any number of calls may run at once.
#pragma once

#include <memory>

#include "internal/base/clock.h"
#include "internal/toolapi/tool.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class ReminderTaskStore;
}  // namespace velmar::store

namespace velmar::tools::reminders {

struct ReminderToolDeps {
  std::shared_ptr<store::ReminderTaskStore> Reminders;
  std::shared_ptr<store::EmployeeStore> Employees;          // the caller, the targets, the scope
  std::shared_ptr<store::ConversationStore> Conversations;  // a named target's team conversation
  const base::Clock* Clock = &base::SystemClock();
};

// What the six share: the store views and the clock. A tool missing a view answers every call with
// the refusal "提醒存储不可用".
class ReminderTool : public toolapi::Tool {
 public:
  explicit ReminderTool(ReminderToolDeps deps) : deps_(std::move(deps)) {}

 protected:
  ReminderToolDeps deps_;
};

class RegisterReminderTool final : public ReminderTool {
 public:
  using ReminderTool::ReminderTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

class ListRemindersTool final : public ReminderTool {
 public:
  using ReminderTool::ReminderTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// Sets "cancelled", whatever the status.
class CancelReminderTool final : public ReminderTool {
 public:
  using ReminderTool::ReminderTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// Sets "paused", whatever the status.
class PauseReminderTool final : public ReminderTool {
 public:
  using ReminderTool::ReminderTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// A paused reminder with repeats left becomes active, its next time moved past now.
class ResumeReminderTool final : public ReminderTool {
 public:
  using ReminderTool::ReminderTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// A completed or cancelled reminder becomes "archived".
class ArchiveReminderTool final : public ReminderTool {
 public:
  using ReminderTool::ReminderTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

}  // namespace velmar::tools::reminders
