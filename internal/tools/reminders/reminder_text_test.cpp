/*
 * Pins the exact wording of the reminder texts on hand-built values, with no store involved. The
 * small formatters are checked first, then the two renderers that use them. Whole strings are
 * compared where the full sentence matters, and fragments where only one part has changed.
 */
#include "internal/tools/reminders/reminder_text.h"

#include <gtest/gtest.h>

namespace velmar::tools::reminders {
namespace {

TEST(ReminderTextTest, IntervalsZonesAndProgress) {
  // The rows reach every branch: 0 and -5 are unset, 3600 and 86400 are whole hours, 120 and 5400
  // are whole minutes but not whole hours, and 90 and 59 stay in seconds.
  const struct {
    int64_t seconds;
    std::string_view want;
  } intervals[] = {{0, "未设置"},   {-5, "未设置"},     {90, "90 秒"},       {120, "2 分钟"},
                   {5400, "90 分钟"}, {3600, "1 小时"}, {86400, "24 小时"}, {59, "59 秒"}};
  for (const auto& c : intervals) EXPECT_EQ(formatReminderInterval(c.seconds), c.want) << c.seconds;
  EXPECT_EQ(formatReminderTimeZone(""), "系统本地时区");
  EXPECT_EQ(formatReminderTimeZone("LOCAL"), "系统本地时区");
  EXPECT_EQ(formatReminderTimeZone("Asia/Shanghai"), "Asia/Shanghai");
  EXPECT_EQ(formatReminderTriggerProgress({.RepeatCount = 0, .TriggerCount = 2}), "已触发 2 次，无限重复");
  EXPECT_EQ(formatReminderTriggerProgress({.RepeatCount = 3, .TriggerCount = 1}), "已触发 1/3 次");
  EXPECT_EQ(formatReminderTime({}), "未设置");
  // The half second passed in must not show in the text.
  EXPECT_EQ(formatReminderTime(base::Time::FromUnix(1767225600, 500000000)), "2026-01-01T00:00:00Z");
}

TEST(ReminderTextTest, ACreatedReminderInOneSentence) {
  // One task is edited step by step below, so each check depends on the edits before it.
  domain::ReminderTask task{.ID = "remtask-1",
                            .TargetAgentID = "p2",
                            .TargetEmployeeID = "0002",
                            .ScheduleType = "interval",
                            .NextRemindAt = base::Time::FromUnix(1767229200, 250000000),
                            .IntervalSeconds = 3600,
                            .RepeatCount = 1,
                            .Status = "active"};
  EXPECT_EQ(renderReminderTaskCreated("小王", task),
            "提醒任务已注册：ID remtask-1；类型：延迟触发（1 小时后，共 1 次）；状态：active；下次提醒："
            "2026-01-01T01:00:00Z；目标员工：小王(0002)。");
  // Count 0 turns the one-off delay into an endless interval.
  task.RepeatCount = 0;
  task.IntervalSeconds = 90;
  EXPECT_NE(renderReminderTaskCreated("", task).find("类型：固定间隔（每 90 秒；无限重复）"), std::string::npos);
  EXPECT_TRUE(renderReminderTaskCreated("", task).ends_with("目标员工：0002。"));
  // With no name and a blank employee ID, the agent ID is the target left to show.
  task.TargetEmployeeID = " ";
  EXPECT_TRUE(renderReminderTaskCreated("", task).ends_with("目标员工：p2。"));
  // The whole task is replaced here, so fields not listed fall back to their defaults.
  task = {.ID = "remtask-2", .ScheduleType = "cron", .CronExpression = "0 0 9 * * *", .TimeZone = "Local",
          .RepeatCount = 2, .Status = "active"};
  EXPECT_NE(renderReminderTaskCreated("", task).find("类型：Cron（0 0 9 * * *；系统本地时区；共 2 次）"),
            std::string::npos);
}

TEST(ReminderTextTest, AListOneLinePerReminder) {
  EXPECT_EQ(renderReminderTasks({}), "当前没有提醒任务。");
  const std::vector<domain::ReminderTask> tasks = {
      {.ID = "remtask-a", .TargetEmployeeID = "0002", .Message = "喝水", .ScheduleType = "interval",
       .NextRemindAt = base::Time::FromUnix(1767225600, 0), .IntervalSeconds = 600, .Status = "active",
       .TriggerCount = 1},
      {.ID = "remtask-b", .Message = "开会", .ScheduleType = "cron", .CronExpression = "@daily",
       .TimeZone = "UTC", .RepeatCount = 3, .Status = "paused"},
  };
  // Each line leaves out what its task lacks: the first has no cron part, the second no interval
  // and no target. The second also has a zero next time, shown as 未设置.
  EXPECT_EQ(renderReminderTasks(tasks),
            "提醒任务：\n"
            "- ID: remtask-a；状态: active；类型: interval；下次提醒: 2026-01-01T00:00:00Z；间隔: 10 分钟；触发进度: "
            "已触发 1 次，无限重复；目标员工: 0002；内容: 喝水\n"
            "- ID: remtask-b；状态: paused；类型: cron；下次提醒: 未设置；Cron: @daily；时区: UTC；触发进度: 已触发 "
            "0/3 次；内容: 开会");
}

}  // namespace
}  // namespace velmar::tools::reminders
