/*
 * Resolves an employee to a place in a conversation, and turns checked input into a stored
 * reminder. The two steps meet in ReminderTarget: ResolveEmployeeTarget fills one from the stores,
 * and CreateTask takes one as given, refusing empty IDs but not looking them up again. Each
 * returns at the first check that fails, so the order of the checks decides which error a caller
 * sees.
 */
#include "internal/reminder/create.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/domain/employee_enums.h"
#include "internal/domain/id.h"
#include "internal/reminder/errors.h"
#include "internal/reminder/schedule.h"

namespace velmar::reminder {
namespace {

// NewID puts this before the generated part, giving IDs of the form "remtask-...".
constexpr std::string_view kReminderIDPrefix = "remtask";

// Splices the ID between two pieces of text; after may be empty when the ID ends the message.
base::Error aboutEmployee(std::string_view before, std::string_view id, std::string_view after) {
  return invalid(std::string(before) + std::string(id) + std::string(after));
}

}  // namespace

base::Result<ReminderTarget> ResolveEmployeeTarget(const base::Context& ctx, store::EmployeeStore& employees,
                                                   store::ConversationStore& conversations,
                                                   std::string_view employee_id_in) {
  // A view into the caller's text, not a copy: the lookup, the messages and the participant search
  // all use the trimmed form, so " 0001 " finds "0001".
  const std::string_view id = base::TrimSpace(employee_id_in);
  if (id.empty()) return base::Fail(invalid(kErrNoEmployee));
  auto employee = employees.GetEmployee(ctx, id);
  if (!employee) return base::Fail(aboutEmployee("找不到目标员工 ", id, ""));
  if (employee->Status != domain::kEmployeeStatusActive) return base::Fail(aboutEmployee("目标员工 ", id, " 当前不可用"));
  if (employee->ConversationID.empty()) return base::Fail(aboutEmployee("目标员工 ", id, " 尚未加入团队会话"));
  auto conversation = conversations.GetConversation(ctx, employee->ConversationID);
  if (!conversation) return base::Fail(base::Error::WrapWithText(std::string(kErrReadTargetConversation), conversation.error()));
  // The participant's ID, not the employee's, becomes the target's AgentID, so the employee must
  // be found among the participants; the first match wins if several name the same employee.
  const auto participant = std::ranges::find_if(conversation->Participants, [id](const domain::ConversationAgent& agent) {
    return base::TrimSpace(agent.EmployeeID) == id;
  });
  if (participant == conversation->Participants.end()) {
    return base::Fail(aboutEmployee("目标员工 ", id, " 不在团队会话中，无法创建提醒"));
  }
  return ReminderTarget{.ConversationID = conversation->ID,
                        .AgentID = participant->ID,
                        .EmployeeID = employee->ID,
                        .EmployeeName = employee->Name};
}

base::Result<domain::ReminderTask> CreateTask(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                              base::Time now_in, const CreateTaskInput& input) {
  const std::string_view message = base::TrimSpace(input.Message);
  if (message.empty()) return base::Fail(invalid(kErrEmptyMessage));
  if (input.RepeatCount < 0) return base::Fail(invalid(kErrNegativeRepeat));
  const base::Time now = now_in.UTC();
  // The record is built in full before anything is stored, because PrepareSchedule works on the
  // task itself. CreatedAt and UpdatedAt start out equal.
  domain::ReminderTask task{.ID = domain::NewID(kReminderIDPrefix),
                            .ConversationID = input.Target.ConversationID,
                            .TargetAgentID = std::string(base::TrimSpace(input.Target.AgentID)),
                            .TargetEmployeeID = input.Target.EmployeeID,
                            .Message = std::string(message),
                            .ScheduleType = input.ScheduleType,
                            .IntervalSeconds = input.IntervalSeconds,
                            .CronExpression = std::string(base::TrimSpace(input.CronExpression)),
                            .TimeZone = std::string(base::TrimSpace(input.TimeZone)),
                            .RepeatCount = input.RepeatCount,
                            .Status = std::string(domain::kReminderActive),
                            .TriggerCount = 0,
                            .CreatedAt = now,
                            .UpdatedAt = now};
  // Runs before the target check: input with both a bad schedule and an empty target gets the
  // schedule error.
  VELMAR_TRY(PrepareSchedule(task, now));
  // TargetAgentID was trimmed above, so an agent ID of " " is refused here as empty.
  if (task.ConversationID.empty() || task.TargetAgentID.empty()) return base::Fail(invalid(kErrInvalidTarget));
  if (base::Status stored = reminders.CreateReminderTask(ctx, task); !stored) {
    return base::Fail(base::Error::Wrap("创建提醒任务失败", stored.error()));
  }
  return task;
}

}  // namespace velmar::reminder
