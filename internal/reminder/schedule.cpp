/*
 * Computes due times from the schedule fields of a reminder task, with one branch for cron and one
 * for intervals. Both entry points share the same parsing and range helpers, so a stored schedule
 * is checked again each time its next time is computed. PrepareSchedule writes its results into
 * the task, while NextTriggerTime only reads it.
 */
#include "internal/reminder/schedule.h"

#include <limits>
#include <string>

#include "internal/base/text.h"
#include "internal/reminder/cron_schedule.h"
#include "internal/reminder/errors.h"
#include "internal/reminder/zone.h"

namespace velmar::reminder {
namespace {

// The most whole seconds whose nanosecond count fits in an int64_t: 9,223,372,036, about 292
// years.
constexpr int64_t kMaxIntervalSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;

struct ParsedCron {
  CronSchedule schedule;
  ReminderZone zone;
};

base::Result<ParsedCron> parseCronSchedule(std::string_view expression_in, std::string_view time_zone) {
  const std::string_view expression = base::TrimSpace(expression_in);
  if (expression.empty()) return base::Fail(invalid(kErrCronRequired));
  // The upper-case copy serves only this prefix test, which also catches "cron_tz="; the parser
  // gets the expression as written. With several faults, an embedded zone is reported first, then
  // a bad zone, then a bad expression.
  const std::string upper = base::ToUpperASCII(expression);
  if (upper.starts_with("TZ=") || upper.starts_with("CRON_TZ=")) return base::Fail(invalid(kErrEmbeddedZone));
  VELMAR_ASSIGN_OR_RETURN(ReminderZone zone, reminderLocation(time_zone));
  auto schedule = CronSchedule::Parse(expression);
  if (!schedule) return base::Fail(invalid(kErrCronFormat));
  return ParsedCron{std::move(*schedule), std::move(zone)};
}

base::Result<base::Time> nextCronTime(base::Time now, const ParsedCron& cron) {
  std::optional<base::Time> next = cron.schedule.Next(now, *cron.zone.zone);
  if (!next) return base::Fail(invalid(kErrNoNextTime));
  return *next;
}

// The caller passes the text for a value of 0 or less, since the two entry points word it
// differently. A passing interval is above 0, which the division in NextTriggerTime relies on.
base::Result<base::Duration> intervalOf(const domain::ReminderTask& task, std::string_view not_positive) {
  if (task.IntervalSeconds <= 0) return base::Fail(invalid(not_positive));
  if (task.IntervalSeconds > kMaxIntervalSeconds) return base::Fail(invalid(kErrIntervalTooLong));
  return std::chrono::seconds(task.IntervalSeconds);
}

}  // namespace

base::Status PrepareSchedule(domain::ReminderTask& task, base::Time now) {
  if (task.ScheduleType == domain::kReminderCron) {
    if (task.IntervalSeconds != 0) return base::Fail(invalid(kErrCronWithInterval));
    VELMAR_ASSIGN_OR_RETURN(ParsedCron cron, parseCronSchedule(task.CronExpression, task.TimeZone));
    task.CronExpression = std::string(base::TrimSpace(task.CronExpression));
    task.TimeZone = cron.zone.name;
    VELMAR_ASSIGN_OR_RETURN(task.NextRemindAt, nextCronTime(now, cron));
    return base::Ok();
  }
  if (task.ScheduleType == domain::kReminderInterval) {
    VELMAR_ASSIGN_OR_RETURN(base::Duration interval, intervalOf(task, kErrIntervalRequired));
    // Blank text counts as absent here, so only a field with real content is refused.
    if (!base::TrimSpace(task.CronExpression).empty() || !base::TrimSpace(task.TimeZone).empty()) {
      return base::Fail(invalid(kErrIntervalWithCron));
    }
    task.NextRemindAt = now.UTC().Add(interval);
    return base::Ok();
  }
  return base::Fail(invalid(kErrScheduleType));
}

base::Result<base::Time> NextTriggerTime(base::Time now, const domain::ReminderTask& task) {
  if (task.ScheduleType == domain::kReminderCron) {
    VELMAR_ASSIGN_OR_RETURN(ParsedCron cron, parseCronSchedule(task.CronExpression, task.TimeZone));
    return nextCronTime(now, cron);
  }
  if (task.ScheduleType == domain::kReminderInterval) {
    VELMAR_ASSIGN_OR_RETURN(base::Duration interval, intervalOf(task, kErrIntervalNotPositive));
    const base::Time cur = task.NextRemindAt.UTC();
    // With no first time there is no grid to keep, so the count starts at now.
    if (task.NextRemindAt.IsZero()) return now.UTC().Add(interval);
    if (cur.After(now)) return cur;
    // Here cur is not after now. From 10:01:00.25 with 60 s at 10:05:30, 269.75 s have passed: 4
    // whole periods, plus 1 gives 10:06:00.25. The plus 1 also moves on when now lies exactly on
    // the grid.
    const int64_t periods = now.Sub(cur).count() / interval.count() + 1;
    return cur.Add(interval * periods);
  }
  return base::Fail(invalid("不支持的提醒调度类型 " + base::Quote(task.ScheduleType)));
}

}  // namespace velmar::reminder
