// New reminders: the employee a reminder goes to, and the checked, scheduled, stored record.
//
// Errors carry the texts of errors.h and the ones below (kInvalidArgument), except a failed store
// write, which keeps the store's error inside "创建提醒任务失败: <error>". Nothing is stored unless
// every check passes.
// Thread-safety: pure functions over the given stores, which must be safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/reminder_task.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/reminder_task_store.h"

namespace velmar::reminder {

// Where a reminder goes: a participant of a conversation and the employee behind it.
struct ReminderTarget {
  domain::ID ConversationID;
  std::string AgentID;  // the participant ID in that conversation
  domain::ID EmployeeID;
  std::string EmployeeName;  // only for the texts that answer the one who asked
};

struct CreateTaskInput {
  std::string Message;
  domain::ReminderScheduleType ScheduleType;  // compared exactly: "interval" or "cron"
  int64_t IntervalSeconds = 0;
  std::string CronExpression;
  std::string TimeZone;
  int64_t RepeatCount = 0;  // 0: without end
  ReminderTarget Target;
};

// The participant of the employee's team conversation that stands for the employee. Errors, with
// the trimmed ID: "请选择提醒成员" (blank), "找不到目标员工 <ID>", "目标员工 <ID> 当前不可用" (not
// "active"), "目标员工 <ID> 尚未加入团队会话", "读取目标员工会话失败", "目标员工 <ID> 不在团队会话中，
// 无法创建提醒".
base::Result<ReminderTarget> ResolveEmployeeTarget(const base::Context& ctx, store::EmployeeStore& employees,
                                                   store::ConversationStore& conversations,
                                                   std::string_view employee_id);

// Checks the input, builds an "active" reminder made at now (UTC), sets its first time
// (PrepareSchedule, schedule.h) and stores it; returns the record as stored.
base::Result<domain::ReminderTask> CreateTask(const base::Context& ctx, store::ReminderTaskStore& reminders,
                                              base::Time now, const CreateTaskInput& input);

}  // namespace velmar::reminder
