// The texts the reminder tools answer with: a new reminder in one sentence, a list one line per
// reminder. Times are shown in RFC 3339 with whole seconds in the time's own zone (stored times are
// UTC, so "Z"); a reminder's own zone is named, never applied to what is shown.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/time.h"
#include "internal/domain/reminder_task.h"

namespace velmar::tools::reminders {

// "未设置" for the zero time.
std::string formatReminderTime(const base::Time& t);
// "未设置" (0 or less), "%d 小时" (whole hours), "%d 秒" (not whole minutes), else "%d 分钟".
std::string formatReminderInterval(int64_t seconds);
// "系统本地时区" for a blank zone or "Local" in any case; the name otherwise.
std::string formatReminderTimeZone(std::string_view zone);
// "已触发 n 次，无限重复" or "已触发 n/m 次".
std::string formatReminderTriggerProgress(const domain::ReminderTask& task);

// "提醒任务已注册：ID …；类型：…；状态：…；下次提醒：…；目标员工：…。"; the target reads
// "name(employee ID)", or the employee ID, or the agent ID, whichever is there first.
std::string renderReminderTaskCreated(std::string_view target_name, const domain::ReminderTask& task);
// "当前没有提醒任务。" or "提醒任务：" and one line per reminder, in the order given.
std::string renderReminderTasks(const std::vector<domain::ReminderTask>& tasks);

}  // namespace velmar::tools::reminders
