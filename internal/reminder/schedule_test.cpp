// A new reminder's schedule checks and first time, and the time after each delivery.
#include "internal/reminder/schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/scoped_env.h"

namespace velmar::reminder {
namespace {

base::Time T(std::string_view text) { return base::Time::ParseRFC3339(text).value(); }

// An empty next leaves the zero time, which stands for a reminder that has no due time yet.
domain::ReminderTask Interval(int64_t seconds, std::string_view next = "") {
  return {.ScheduleType = "interval", .NextRemindAt = next.empty() ? base::Time() : T(next), .IntervalSeconds = seconds};
}

domain::ReminderTask Cron(std::string expression, std::string zone = "") {
  return {.ScheduleType = "cron", .CronExpression = std::move(expression), .TimeZone = std::move(zone)};
}

// Folds the time and the refusal text into one string, so a single table can hold both outcomes.
std::string NextText(const domain::ReminderTask& task, std::string_view now) {
  auto next = NextTriggerTime(T(now), task);
  return next ? next->FormatRFC3339Nano() : next.error().Text();
}

// The rows cover each way out of the interval branch: a time ahead, a missing time, a step along
// the grid, and both refusals. The fractions of a second show that the result follows the first
// time and not now: 149.5 s after 10:00:00.5 the answer is three periods on, 10:03:00.5.
TEST(ScheduleTest, AnIntervalKeepsTheGridOfItsFirstTime) {
  struct Case {
    std::string name;
    domain::ReminderTask task;
    std::string_view now, want;
  } cases[] = {
      {"missed periods are skipped", Interval(60, "2026-03-01T10:00:00.5Z"), "2026-03-01T10:02:30Z",
       "2026-03-01T10:03:00.5Z"},
      {"now exactly on the grid", Interval(60, "2026-03-01T10:00:00.5Z"), "2026-03-01T10:00:00.5Z",
       "2026-03-01T10:01:00.5Z"},
      {"a time still ahead stays", Interval(60, "2026-03-01T10:00:00.5Z"), "2026-03-01T09:59:00Z",
       "2026-03-01T10:00:00.5Z"},
      {"stopped from 10:01 to 10:05:30", Interval(60, "2026-03-01T10:01:00.25Z"), "2026-03-01T10:05:30Z",
       "2026-03-01T10:06:00.25Z"},
      {"a day stopped, hourly", Interval(3600, "2026-03-01T10:15:00Z"), "2026-03-02T10:20:00Z",
       "2026-03-02T11:15:00Z"},
      {"no time yet", Interval(60), "2026-03-01T10:00:00.5Z", "2026-03-01T10:01:00.5Z"},
      {"no interval", Interval(0, "2026-03-01T10:00:00Z"), "2026-03-01T10:00:00Z", "interval_seconds 必须大于 0"},
      {"an interval past what a duration holds", Interval(INT64_MAX, "2026-03-01T10:00:00Z"), "2026-03-01T10:00:00Z",
       "interval_seconds 过大"},
      {"a type of another case", {.ScheduleType = "Interval", .IntervalSeconds = 60}, "2026-03-01T10:00:00Z",
       "不支持的提醒调度类型 \"Interval\""},
  };
  for (const Case& c : cases) EXPECT_EQ(NextText(c.task, c.now), c.want) << c.name;
}

TEST(ScheduleTest, ACronReminderIsDueOnItsExpressionInItsZone) {
  // Shanghai is eight hours ahead of UTC, so now is 08:30 there and 09:00 is still to come that
  // day.
  EXPECT_EQ(NextText(Cron("0 0 9 * * *", "Asia/Shanghai"), "2026-03-01T00:30:00Z"), "2026-03-01T01:00:00Z");
  // The fixed delay counts from now cut to 10:00:00, so the .7 s does not show in the result,
  // unlike the fraction an interval keeps.
  EXPECT_EQ(NextText(Cron("@every 90m", "UTC"), "2026-03-01T10:00:00.7Z"), "2026-03-01T11:30:00Z");
  // 300 ms is raised to the minimum of one second.
  EXPECT_EQ(NextText(Cron("@every 300ms", "UTC"), "2026-03-01T10:00:00.7Z"), "2026-03-01T10:00:01Z");
  // A zone name that cannot be found is refused when the next time is computed too, not only when
  // the reminder is prepared.
  EXPECT_EQ(NextText(Cron("0 0 9 * * *", "Mars/Base"), "2026-03-01T00:30:00Z"),
            "timezone 无效，请使用 IANA 时区名称，例如 Asia/Shanghai");
}

// Rows with two faults fix the order of the checks: an embedded zone is named before an unknown
// zone, and an unknown zone before a malformed expression. The type is compared exactly, so a
// leading space or a capital letter is refused.
TEST(ScheduleTest, PreparingChecksTheScheduleAndSetsTheFirstTime) {
  // This is 18:00 in Shanghai, past 09:00, so the cron row expects 09:00 on the next day, 01:00
  // UTC on 2 March. The interval row keeps the quarter second.
  const base::Time now = T("2026-03-01T10:00:00.25Z");
  struct Case {
    std::string name;
    domain::ReminderTask task;
    std::string want;  // the first time, or the refusal
  } cases[] = {
      {"interval", Interval(60), "2026-03-01T10:01:00.25Z"},
      {"cron in a zone", Cron(" 0 0 9 * * * ", "Asia/Shanghai"), "2026-03-02T01:00:00Z"},
      {"leading space in the type", {.ScheduleType = " interval", .IntervalSeconds = 60}, "schedule_type 只能是 interval 或 cron"},
      {"type in capitals", {.ScheduleType = "Interval", .IntervalSeconds = 60}, "schedule_type 只能是 interval 或 cron"},
      {"cron with an interval", {.ScheduleType = "cron", .IntervalSeconds = 5, .CronExpression = "0 0 9 * * *"},
       "cron 调度不能提供 interval_seconds"},
      {"interval with a zone", {.ScheduleType = "interval", .IntervalSeconds = 60, .TimeZone = "UTC"},
       "interval 调度不能提供 cron_expression 或 timezone"},
      {"interval with an expression", {.ScheduleType = "interval", .IntervalSeconds = 60, .CronExpression = "@hourly"},
       "interval 调度不能提供 cron_expression 或 timezone"},
      {"interval of 0", Interval(0), "interval 调度必须提供大于 0 的 interval_seconds"},
      {"negative interval", Interval(-5), "interval 调度必须提供大于 0 的 interval_seconds"},
      {"no expression", Cron("  "), "cron 调度必须提供 cron_expression"},
      {"embedded zone", Cron("cron_tz=UTC 0 0 9 * * *"), "cron_expression 不能内嵌时区，请使用 timezone 参数"},
      {"embedded TZ before a bad zone", Cron("TZ=Asia/Shanghai 0 0 9 * * *", "Mars/Base"),
       "cron_expression 不能内嵌时区，请使用 timezone 参数"},
      {"five fields", Cron("0 9 * * *"), "cron_expression 格式无效，请使用含秒的六段表达式或 @every、@hourly、@daily"},
      {"30 February", Cron("0 0 0 30 2 *"), "cron_expression 无法计算出下一次提醒时间"},
      {"unknown zone", Cron("0 0 9 * * *", "Mars/Base"), "timezone 无效，请使用 IANA 时区名称，例如 Asia/Shanghai"},
      {"unknown zone before a bad expression", Cron("0 9 * * *", "Mars/Base"),
       "timezone 无效，请使用 IANA 时区名称，例如 Asia/Shanghai"},
  };
  // The loop variable is not const, because PrepareSchedule writes the first time into the task of
  // the row.
  for (Case& c : cases) {
    base::Status prepared = PrepareSchedule(c.task, now);
    EXPECT_EQ(prepared ? c.task.NextRemindAt.FormatRFC3339Nano() : prepared.error().Text(), c.want) << c.name;
    if (!prepared) {
      EXPECT_EQ(prepared.error().Kind(), base::ErrorKind::kInvalidArgument) << c.name;
    }
  }
}

// The zone name is stored trimmed, and an empty name or "local" in any case becomes "Local".
TEST(ScheduleTest, TheZoneIsStoredUnderTheNameItIsKnownBy) {
  // TZ names a real zone here to show that the stored name stays "Local" and is not replaced by
  // "Asia/Tokyo".
  testsupport::ScopedEnvVar tz("TZ", "Asia/Tokyo");
  struct Case {
    std::string given, stored;
  } cases[] = {{"", "Local"}, {"LOCAL", "Local"}, {" local ", "Local"}, {"UTC", "UTC"}, {" Asia/Shanghai ", "Asia/Shanghai"}};
  for (const Case& c : cases) {
    domain::ReminderTask task = Cron("0 0 9 * * *", c.given);
    // An assertion that ends the test, since the stored fields mean nothing after a refusal.
    ASSERT_TRUE(PrepareSchedule(task, T("2026-03-01T00:30:00Z"))) << c.given;
    EXPECT_EQ(task.TimeZone, c.stored) << c.given;
    EXPECT_EQ(task.CronExpression, "0 0 9 * * *");
  }
}

// "Local" is the zone TZ names, as the C library reads TZ; 09:00 there, after 00:30 UTC on 1 March.
TEST(ScheduleTest, LocalIsTheZoneTZNames) {
  // The wanted times tell the zones apart. Tokyo is at 09:30 already, so its 09:00 falls on the
  // next day, at 00:00 UTC. Berlin is one hour ahead in winter and gives 08:00 UTC, Shanghai gives
  // 01:00, and UTC itself gives 09:00. The rows also cover a leading colon, an absolute path and
  // an empty value.
  struct Case {
    const char* tz;
    std::string_view want;
  } cases[] = {
      {"Asia/Tokyo", "2026-03-02T00:00:00Z"},
      {":Europe/Berlin", "2026-03-01T08:00:00Z"},
      {"/usr/share/zoneinfo/Asia/Shanghai", "2026-03-01T01:00:00Z"},
      {"Nowhere/Atall", "2026-03-01T09:00:00Z"},  // no such zone: UTC
      {"", "2026-03-01T09:00:00Z"},
  };
  for (const Case& c : cases) {
    // TZ changes from row to row within one process, so "Local" has to be resolved on each call; a
    // zone kept from the first row would give Tokyo's time in the others.
    testsupport::ScopedEnvVar tz("TZ", c.tz);
    EXPECT_EQ(NextText(Cron("0 0 9 * * *", "Local"), "2026-03-01T00:30:00Z"), c.want) << c.tz;
  }
}

}  // namespace
}  // namespace velmar::reminder
