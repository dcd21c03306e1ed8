// The cron dialect of reminders: what parses and what does not, and the next time it names, in UTC
// and across the clock changes of a zone with summer time.
#include "internal/reminder/cron_schedule.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <string>

namespace velmar::reminder {
namespace {

base::Time T(std::string_view text) { return base::Time::ParseRFC3339(text).value(); }

std::string NextText(std::string_view expression, std::string_view now, std::string_view zone = "UTC") {
  auto schedule = CronSchedule::Parse(expression);
  if (!schedule) return "refused: " + schedule.error().Text();
  std::optional<base::Time> next = schedule->Next(T(now), *date::locate_zone(zone));
  return next ? next->FormatRFC3339Nano() : "none";
}

TEST(CronScheduleTest, ParsesTheSixFieldDialectAndItsDescriptorsOnly) {
  for (std::string_view accepted :
       {"0 0 9 * * *", "  0 0 9 * * *\t", "*/15 * * * * *", "0 0 9 * * mon-fri", "0 0 9 ? JAN,Jul Sun",
        "0 0 9 1-5/2 * ?", "5/10 * * * * *", "59 59 23 31 12 6", "0 0 9 * * SAT", "@yearly", "@annually", "@monthly",
        "@weekly", "@daily", "@midnight", "@hourly", "@every 10s", "@every 1h30m", "@every 2.5s", "@every 300ms",
        "@every 1µs"}) {
    EXPECT_TRUE(CronSchedule::Parse(accepted).has_value()) << accepted;
  }
  for (std::string_view refused :
       {"", "0 9 * * *", "0 0 9 * * * *", "60 * * * * *", "* 60 * * * *", "* * 24 * * *", "* * * 0 * *",
        "* * * 32 * *", "* * * * 0 *", "* * * * 13 *", "* * * * * 7", "5-1 * * * * *", "*/0 * * * * *",
        "1,,2 * * * * *", "1, * * * * *", "a * * * * *", "+5 * * * * *", "-1 * * * * *", "*-5 * * * * *",
        "1/2/3 * * * * *", "1-2-3 * * * * *", "* * * * sun *", "* * * * * jan", "99999999999 * * * * *",
        "@reboot", "@Daily", "@every", "@every ", "@every 10", "@every s", "@every -5s", "@every 5d",
        "@every 99999999999h"}) {
    EXPECT_FALSE(CronSchedule::Parse(refused).has_value()) << refused;
  }
}

TEST(CronScheduleTest, NamesTheFirstTimeStrictlyAfterNowInUTC) {
  struct Case {
    std::string_view expression, now, want;
  } cases[] = {
      {"0 0 9 * * *", "2026-03-01T08:59:59.999Z", "2026-03-01T09:00:00Z"},
      {"0 0 9 * * *", "2026-03-01T09:00:00Z", "2026-03-02T09:00:00Z"},
      {"*/20 * * * * *", "2026-03-01T10:00:00.5Z", "2026-03-01T10:00:20Z"},
      {"* * * * * *", "2026-03-01T10:00:00.5Z", "2026-03-01T10:00:01Z"},
      {"5/10 * * * * *", "2026-03-01T10:00:56Z", "2026-03-01T10:01:05Z"},
      {"0 0 0 29 2 *", "2026-03-01T00:00:00Z", "2028-02-29T00:00:00Z"},
      {"0 0 0 30 2 *", "2026-03-01T00:00:00Z", "none"},
      {"59 59 23 31 12 *", "2026-12-31T23:59:59Z", "2027-12-31T23:59:59Z"},
      // 2026-03-01 is a Sunday. A day field of "*" or "?" makes both day fields count...
      {"0 0 0 * * 5", "2026-03-01T00:00:00Z", "2026-03-06T00:00:00Z"},
      {"0 0 0 ? * fri", "2026-03-01T00:00:00Z", "2026-03-06T00:00:00Z"},
      {"0 0 0 */1 * 5", "2026-03-01T00:00:00Z", "2026-03-06T00:00:00Z"},
      {"0 0 0 13 * *", "2026-03-01T00:00:00Z", "2026-03-13T00:00:00Z"},
      // ... otherwise either one does: the 13th or a Friday, an odd day or a Friday.
      {"0 0 0 13 * 5", "2026-03-01T00:00:00Z", "2026-03-06T00:00:00Z"},
      {"0 0 0 13 * 5", "2026-03-06T00:00:00Z", "2026-03-13T00:00:00Z"},
      {"0 0 0 */2 * 5", "2026-03-01T00:00:00Z", "2026-03-03T00:00:00Z"},
      {"@hourly", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z"},
      {"@daily", "2026-03-01T10:00:00Z", "2026-03-02T00:00:00Z"},
      {"@weekly", "2026-03-02T10:00:00Z", "2026-03-08T00:00:00Z"},
      {"@monthly", "2026-03-02T10:00:00Z", "2026-04-01T00:00:00Z"},
      {"@yearly", "2026-03-02T10:00:00Z", "2027-01-01T00:00:00Z"},
      // A fixed delay counts from now cut to its second, in whole seconds, at least one.
      {"@every 90m", "2026-03-01T10:00:00.7Z", "2026-03-01T11:30:00Z"},
      {"@every 300ms", "2026-03-01T10:00:00.7Z", "2026-03-01T10:00:01Z"},
      {"@every 2.5s", "2026-03-01T10:00:00.7Z", "2026-03-01T10:00:02Z"},
      {"@every 1h0m1s", "2026-03-01T10:00:00Z", "2026-03-01T11:00:01Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(NextText(c.expression, c.now), c.want) << c.expression << " after " << c.now;
}

// Berlin, 2026: at 01:00 UTC on 29 March the clocks jump from 02:00 to 03:00, and at 01:00 UTC on
// 25 October they go back from 03:00 to 02:00. A local 02:30 that the zone skips names no instant
// that day; one that it has twice names both.
TEST(CronScheduleTest, AMissingLocalTimeIsSkippedAndARepeatedOneNamesBothInstants) {
  struct Case {
    std::string_view expression, now, want;
  } cases[] = {
      {"0 30 2 * * *", "2026-03-27T02:00:00Z", "2026-03-28T01:30:00Z"},
      {"0 30 2 * * *", "2026-03-28T01:30:00Z", "2026-03-30T00:30:00Z"},
      {"0 30 2 * * *", "2026-10-24T12:00:00Z", "2026-10-25T00:30:00Z"},
      {"0 30 2 * * *", "2026-10-25T00:30:00Z", "2026-10-25T01:30:00Z"},
      {"0 30 2 * * *", "2026-10-25T01:30:00Z", "2026-10-26T01:30:00Z"},
      {"0 0 3 * * *", "2026-03-28T12:00:00Z", "2026-03-29T01:00:00Z"},
      // Within the repeated hour the instants come in time order, not in the order of their readings.
      {"0 */15 2 * * *", "2026-10-25T00:35:00Z", "2026-10-25T00:45:00Z"},
      {"0 */15 2 * * *", "2026-10-25T00:45:00Z", "2026-10-25T01:00:00Z"},
      {"@daily", "2026-03-28T12:00:00Z", "2026-03-28T23:00:00Z"},
      {"@daily", "2026-03-28T23:00:00Z", "2026-03-29T22:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextText(c.expression, c.now, "Europe/Berlin"), c.want) << c.expression << " after " << c.now;
  }
}

TEST(CronScheduleTest, FieldsAreReadOnTheClockOfTheZone) {
  EXPECT_EQ(NextText("0 0 9 * * *", "2026-03-01T00:30:00Z", "Asia/Shanghai"), "2026-03-01T01:00:00Z");
  EXPECT_EQ(NextText("0 0 9 * * *", "2026-03-01T01:00:00Z", "Asia/Shanghai"), "2026-03-02T01:00:00Z");
  EXPECT_EQ(NextText("0 0 0 1 1 *", "2026-12-31T15:59:59Z", "Asia/Shanghai"), "2026-12-31T16:00:00Z");
}

}  // namespace
}  // namespace velmar::reminder
