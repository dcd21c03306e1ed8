// CronSchedule: the calendar rules a cron reminder may name, and the next time such a rule names.
//
// The dialect: six fields separated by white space, all required — second (0-59), minute (0-59),
// hour (0-23), day of month (1-31), month (1-12 or jan-dec), day of week (0-6, 0 Sunday, or
// sun-sat), names in any case. A field is a comma list of "*" or "?", a value or a range "a-b",
// each optionally with a step "/n" (a value with a step runs to the field's maximum). The day
// matches when both day fields match if either is "*" or "?" without a step of 2 or more, and when
// either matches otherwise. Descriptors: "@yearly" / "@annually", "@monthly", "@weekly", "@daily" /
// "@midnight", "@hourly", and "@every <duration>" (decimal numbers with the units ns, us, µs, ms,
// s, m, h, such as "1h30m" or "2.5s"): a fixed delay, rounded down to whole seconds and at least
// one second, counted from the time asked about cut to its second.
//
// Times named by the fields are read on the clock of a zone: a local time the zone skips (the
// hour the clocks jump over) names no instant that day, and a local time the zone has twice (the
// hour the clocks go back) names both instants.
//
// Thread-safety: a parsed schedule is an immutable value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/base/result.h"
#include "internal/base/time.h"

namespace date {
class time_zone;
}  // namespace date

namespace velmar::reminder {

class CronSchedule {
 public:
  // The expression's schedule; an error whose text says what is wrong (in English: callers show
  // their own message instead).
  static base::Result<CronSchedule> Parse(std::string_view expression);

  // The first instant strictly after now that the schedule names, read on zone's clock (a field
  // schedule is evaluated from the whole second after now), in UTC; none when there is none
  // before the end of the fifth calendar year after now's.
  std::optional<base::Time> Next(base::Time now, const date::time_zone& zone) const;

  // A field's allowed values, bit v for value v.
  enum Field { kSecond, kMinute, kHour, kDayOfMonth, kMonth, kDayOfWeek, kFieldCount };

 private:
  CronSchedule() = default;
  std::optional<base::Time> nextOnFields(base::Time now, const date::time_zone& zone) const;

  std::array<uint64_t, kFieldCount> allowed_{};
  // Whether each day field was "*" or "?" with no step above 1.
  bool any_day_of_month_ = false;
  bool any_day_of_week_ = false;
  // A fixed delay ("@every"); zero for a field schedule.
  base::Duration every_{0};

  friend struct CronFields;
};

}  // namespace velmar::reminder
