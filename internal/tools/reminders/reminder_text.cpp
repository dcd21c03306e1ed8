/*
 * Builds the Chinese texts the reminder tools answer with, as plain string assembly over a
 * ReminderTask and without any store or clock. The two render functions compose whole answers and
 * lean on the smaller formatters for times, intervals, zones and trigger counts. A repeat count of
 * zero or less reads as endless in both the schedule text and the progress text, so those two
 * tests have to stay in step.
 */
#include "internal/tools/reminders/reminder_text.h"

#include "internal/base/text.h"

namespace velmar::tools::reminders {
namespace {

constexpr std::string_view kUnset = "未设置";

std::string repeatLabel(int64_t repeat_count) {
  if (repeat_count <= 0) return "无限重复";
  return "共 " + std::to_string(repeat_count) + " 次";
}

std::string scheduleText(const domain::ReminderTask& task) {
  if (task.ScheduleType == domain::kReminderCron) {
    return "Cron（" + task.CronExpression + "；" + formatReminderTimeZone(task.TimeZone) + "；" +
           repeatLabel(task.RepeatCount) + "）";
  }
  // A count of exactly 1 reads as a one-off delay, not as a repetition: 3600 seconds with count 1
  // gives "延迟触发（1 小时后，共 1 次）".
  if (task.RepeatCount == 1) return "延迟触发（" + formatReminderInterval(task.IntervalSeconds) + "后，共 1 次）";
  return "固定间隔（每 " + formatReminderInterval(task.IntervalSeconds) + "；" + repeatLabel(task.RepeatCount) + "）";
}

}  // namespace

std::string formatReminderTime(const base::Time& t) {
  if (t.IsZero()) return std::string(kUnset);
  // Rebuilding the time with zero nanoseconds drops the fraction, and passing the offset on keeps
  // the zone.
  return base::Time::FromUnix(t.Unix(), 0, t.OffsetSeconds()).FormatRFC3339Nano();
}

std::string formatReminderInterval(int64_t seconds) {
  if (seconds <= 0) return std::string(kUnset);
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + " 小时";
  // Whole hours are gone by now and nothing is rounded: 5400 becomes 90 分钟, while 90 stays 90 秒.
  if (seconds % 60 != 0) return std::to_string(seconds) + " 秒";
  return std::to_string(seconds / 60) + " 分钟";
}

std::string formatReminderTimeZone(std::string_view zone) {
  const std::string_view trimmed = base::TrimSpace(zone);
  if (trimmed.empty() || base::ToLowerASCII(trimmed) == "local") return "系统本地时区";
  // Trimming serves the comparison only; a named zone is returned as it was given.
  return std::string(zone);
}

std::string formatReminderTriggerProgress(const domain::ReminderTask& task) {
  if (task.RepeatCount <= 0) return "已触发 " + std::to_string(task.TriggerCount) + " 次，无限重复";
  return "已触发 " + std::to_string(task.TriggerCount) + "/" + std::to_string(task.RepeatCount) + " 次";
}

std::string renderReminderTaskCreated(std::string_view target_name, const domain::ReminderTask& task) {
  std::string target;
  if (!target_name.empty()) {
    target = std::string(target_name) + "(" + task.TargetEmployeeID + ")";
  } else if (!base::TrimSpace(task.TargetEmployeeID).empty()) {
    target = task.TargetEmployeeID;
  } else {
    // A blank employee ID counts as missing, so " " without a name ends up here.
    target = task.TargetAgentID;
  }
  return "提醒任务已注册：ID " + task.ID + "；类型：" + scheduleText(task) + "；状态：" + task.Status +
         "；下次提醒：" + formatReminderTime(task.NextRemindAt) + "；目标员工：" + target + "。";
}

std::string renderReminderTasks(const std::vector<domain::ReminderTask>& tasks) {
  if (tasks.empty()) return "当前没有提醒任务。";
  std::string text = "提醒任务：";
  for (const domain::ReminderTask& task : tasks) {
    text += "\n- ID: " + task.ID + "；状态: " + task.Status + "；类型: " + task.ScheduleType +
            "；下次提醒: " + formatReminderTime(task.NextRemindAt);
    // The interval and cron parts follow their own fields, not ScheduleType.
    if (task.IntervalSeconds > 0) text += "；间隔: " + formatReminderInterval(task.IntervalSeconds);
    if (!task.CronExpression.empty()) {
      text += "；Cron: " + task.CronExpression + "；时区: " + formatReminderTimeZone(task.TimeZone);
    }
    text += "；触发进度: " + formatReminderTriggerProgress(task);
    if (!task.TargetEmployeeID.empty()) text += "；目标员工: " + task.TargetEmployeeID;
    text += "；内容: " + task.Message;
  }
  return text;
}

}  // namespace velmar::tools::reminders
