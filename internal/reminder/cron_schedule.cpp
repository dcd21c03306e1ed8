/*
 * Turns a cron expression into six bit masks, or into a fixed interval for "@every", and finds the
 * next time after a given moment. Parsing goes from text to fields, from a field to its
 * comma-separated terms, and from each term to a mask in which bit v says that value v is allowed.
 * Next answers an interval directly; otherwise nextOnFields walks the zone's stretches of constant
 * offset and has firstOnClock search each one in local time. An every_ above zero selects the
 * interval path, so parseEvery never yields less than a second.
 */
#include "internal/reminder/cron_schedule.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <vector>

#include "internal/base/text.h"

namespace velmar::reminder {
namespace {

using std::chrono::seconds;
using LocalSeconds = date::local_seconds;
using SysSeconds = date::sys_seconds;

// Both ends are inclusive. No max may exceed 63, since values become bit positions in a 64-bit
// mask.
struct FieldRange {
  unsigned min;
  unsigned max;
  std::span<const std::string_view> names;  // names[i] stands for min + i
};

constexpr std::string_view kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::string_view kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// Indexed by the same field number as allowed_, so the rows must stay in the order of the fields
// in an expression.
constexpr FieldRange kRanges[CronSchedule::kFieldCount] = {
    {0, 59, {}}, {0, 59, {}}, {0, 23, {}}, {1, 31, {}}, {1, 12, kMonthNames}, {0, 6, kDayNames}};

bool isCronSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A run of blanks counts as one separator, and blanks at either end add no empty field. The views
// point into text, which must outlive them.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isCronSpace(text[i])) ++i;
    const size_t from = i;
    while (i < text.size() && !isCronSpace(text[i])) ++i;
    if (i > from) fields.push_back(text.substr(from, i - from));
  }
  return fields;
}

// Digits only: no sign, no blank.
base::Result<unsigned> parseNumber(std::string_view text) {
  unsigned value = 0;
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return base::Fail("not a number: " + std::string(text));
  }
  // Only digits are left by now, so this fails only for a value too large for unsigned, such as
  // 99999999999.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return base::Fail("number out of range: " + std::string(text));
  return value;
}

// Names match in any letter case: "Mar" is index 2 in a field starting at 1, giving 3. A field
// without names goes straight to the number. The range is left to parseTerm to check.
base::Result<unsigned> parseValue(std::string_view text, const FieldRange& range) {
  const std::string lower = base::ToLowerASCII(text);
  for (size_t i = 0; i < range.names.size(); ++i) {
    if (lower == range.names[i]) return range.min + static_cast<unsigned>(i);
  }
  return parseNumber(text);
}

// any is kept beside the bits because "*" and "0-6" give the same weekday mask, yet dayMatches
// treats them differently.
struct Term {
  uint64_t bits = 0;
  bool any = false;  // "*" or "?" without a step above 1
};

// Reads one term: a value, a range or a star, each with an optional step. In the seconds field
// "10-20/5" allows 10, 15 and 20.
base::Result<Term> parseTerm(std::string_view term, const FieldRange& range) {
  const std::vector<std::string_view> range_and_step = base::Split(term, '/');
  if (range_and_step.size() > 2) return base::Fail("too many slashes: " + std::string(term));
  const std::vector<std::string_view> low_high = base::Split(range_and_step[0], '-');
  if (low_high.size() > 2) return base::Fail("too many hyphens: " + std::string(term));
  unsigned start = 0;
  unsigned end = 0;
  bool any = false;
  if (low_high[0] == "*" || low_high[0] == "?") {
    if (low_high.size() != 1) return base::Fail("a range cannot start at *: " + std::string(term));
    start = range.min;
    end = range.max;
    any = true;
  } else {
    VELMAR_ASSIGN_OR_RETURN(start, parseValue(low_high[0], range));
    end = start;
    if (low_high.size() == 2) {
      VELMAR_ASSIGN_OR_RETURN(end, parseValue(low_high[1], range));
    }
  }
  unsigned step = 1;
  if (range_and_step.size() == 2) {
    VELMAR_ASSIGN_OR_RETURN(step, parseNumber(range_and_step[1]));
    if (step == 0) return base::Fail("a step of 0: " + std::string(term));
    // A single value with a step runs on to the field's end: "5/20" in seconds allows 5, 25 and
    // 45, where a plain "5" allows only 5.
    if (low_high.size() == 1) end = range.max;
    if (step > 1) any = false;
  }
  // Ranges do not wrap around, so "22-2" in the hours field is refused. Values taken from names or
  // numbers get their bounds checked only here.
  if (start < range.min || end > range.max || start > end) {
    return base::Fail("out of range " + std::to_string(range.min) + "-" + std::to_string(range.max) + ": " +
                      std::string(term));
  }
  Term out{.any = any};
  for (unsigned v = start; v <= end; v += step) out.bits |= uint64_t{1} << v;
  return out;
}

// The union of the terms: "1-3,10" allows 1, 2, 3 and 10. One term that counts as any makes the
// whole field count so.
base::Result<Term> parseField(std::string_view field, const FieldRange& range) {
  Term all;
  for (std::string_view term : base::Split(field, ',')) {
    VELMAR_ASSIGN_OR_RETURN(Term one, parseTerm(term, range));
    all.bits |= one.bits;
    all.any = all.any || one.any;
  }
  return all;
}

// Go's duration text: one or more decimal numbers, each with a unit; the total in nanoseconds.
base::Result<base::Duration> parseDuration(std::string_view text) {
  struct Unit {
    std::string_view name;
    int64_t nanos;
  };
  static constexpr Unit kUnits[] = {{"ns", 1},
                                    {"us", 1'000},
                                    {"\xC2\xB5s", 1'000},  // µ (micro sign)
                                    {"\xCE\xBCs", 1'000},  // μ (Greek mu)
                                    {"ms", 1'000'000},
                                    {"s", 1'000'000'000},
                                    {"m", 60'000'000'000},
                                    {"h", 3'600'000'000'000}};
  if (text.empty()) return base::Fail("an empty duration");
  // 128 bits hold the largest accepted number times the largest unit, so the products cannot
  // overflow before the range checks see them.
  __int128 total = 0;
  size_t i = 0;
  auto digit = [&text](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  while (i < text.size()) {
    __int128 whole = 0;
    __int128 fraction = 0;
    __int128 scale = 1;
    bool any_digit = false;
    for (; digit(i); ++i, any_digit = true) {
      whole = whole * 10 + (text[i] - '0');
      if (whole > INT64_MAX) return base::Fail("a duration out of range");
    }
    if (i < text.size() && text[i] == '.') {
      for (++i; digit(i); ++i, any_digit = true) {
        // Digits after the eighteenth are read but ignored, which keeps fraction and scale bounded
        // however long the text is.
        if (scale < 1'000'000'000'000'000'000) {
          fraction = fraction * 10 + (text[i] - '0');
          scale *= 10;
        }
      }
    }
    // A number may lack digits on one side of the point, as in ".5s" or "1.s", but not on both. A
    // sign also ends up here, as it is no digit.
    if (!any_digit) return base::Fail("a duration without a number: " + std::string(text));
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      // The longest matching unit wins: "5ms" also starts with "m" after the number and would
      // otherwise be read as five minutes.
      if (text.substr(i).starts_with(u.name) && (unit == nullptr || u.name.size() > unit->name.size())) unit = &u;
    }
    if (unit == nullptr) return base::Fail("a duration without a known unit: " + std::string(text));
    i += unit->name.size();
    // "1.5h" adds one hour and 5 * 3,600,000,000,000 / 10 ns, ninety minutes in all. The division
    // drops anything below a nanosecond. "1h30m" reaches the same total in two passes.
    total += whole * unit->nanos + fraction * unit->nanos / scale;
    if (total > INT64_MAX) return base::Fail("a duration out of range");
  }
  return base::Duration(static_cast<int64_t>(total));
}

// Drops the fraction of a second, then raises the result to at least one second: "1.9s" becomes
// 1s, and "300ms" becomes 0 and then 1s.
base::Result<base::Duration> parseEvery(std::string_view text) {
  VELMAR_ASSIGN_OR_RETURN(base::Duration d, parseDuration(text));
  const base::Duration whole = std::chrono::floor<seconds>(d);
  return std::max<base::Duration>(whole, seconds(1));
}

// The local time of a field schedule, field by field.
struct Civil {
  // Rounding down to the day keeps the time of day between 0 and 24 hours for times before 1970 as
  // well.
  explicit Civil(LocalSeconds t) {
    const auto day = date::floor<date::days>(t);
    ymd = date::year_month_day(day);
    const date::hh_mm_ss hms(t - day);
    hour = static_cast<unsigned>(hms.hours().count());
    minute = static_cast<unsigned>(hms.minutes().count());
    second = static_cast<unsigned>(hms.seconds().count());
  }
  date::year_month_day ymd;
  unsigned hour;
  unsigned minute;
  unsigned second;
};

}  // namespace

// Reads the six fields of a parsed expression.
struct CronFields {
  // fields must hold kFieldCount entries, as no length is checked here: the caller counts the
  // user's fields, and the built-in descriptors have six each.
  static base::Result<CronSchedule> Parse(const std::vector<std::string_view>& fields) {
    CronSchedule s;
    for (int f = 0; f < CronSchedule::kFieldCount; ++f) {
      VELMAR_ASSIGN_OR_RETURN(Term term, parseField(fields[static_cast<size_t>(f)], kRanges[f]));
      s.allowed_[static_cast<size_t>(f)] = term.bits;
      if (f == CronSchedule::kDayOfMonth) s.any_day_of_month_ = term.any;
      if (f == CronSchedule::kDayOfWeek) s.any_day_of_week_ = term.any;
    }
    return s;
  }

  static bool allows(const CronSchedule& s, CronSchedule::Field f, unsigned v) {
    return (s.allowed_[static_cast<size_t>(f)] >> v & 1u) != 0;
  }

  // With both day fields restricted either may match: "0 0 0 13 * 5" fires on the 13th and on
  // Fridays. If one counts as any, both must match, so "0 0 0 * * 5" fires on Fridays only.
  static bool dayMatches(const CronSchedule& s, const date::year_month_day& ymd) {
    const bool dom = allows(s, CronSchedule::kDayOfMonth, static_cast<unsigned>(ymd.day()));
    const bool dow = allows(s, CronSchedule::kDayOfWeek, date::weekday(date::sys_days(ymd)).c_encoding());
    if (s.any_day_of_month_ || s.any_day_of_week_) return dom && dow;
    return dom || dow;
  }

  // The first local time at or after from that the fields name, if it is at or before until; the
  // search goes on a clock without zone changes (the caller cuts it at the zone's transitions).
  static std::optional<LocalSeconds> firstOnClock(const CronSchedule& s, LocalSeconds from, LocalSeconds until) {
    using date::days;
    using date::months;
    // Each miss moves to the start of the next value of that field: the smaller fields begin again.
    LocalSeconds t = from;
    for (;;) {  // each pass begins again after a carry into a larger field
      // Tested on every pass, since a carry may jump past the end; this also stops the search for
      // a date that never comes, such as 30 February.
      if (t > until) return std::nullopt;
      // For "0 30 9 * * *" from 10:15:20, the hour misses and moves on to 11:00:00, then hour by
      // hour past midnight to 09:00:00; the minutes then step to 09:30:00, which is returned.
      Civil c(t);
      if (!allows(s, CronSchedule::kMonth, static_cast<unsigned>(c.ymd.month()))) {
        // Adding a month to a year and month carries December into January of the next year.
        const date::year_month first_of_next = date::year_month(c.ymd.year(), c.ymd.month()) + months(1);
        t = LocalSeconds(date::local_days(first_of_next / 1));
        continue;
      }
      if (!dayMatches(s, c.ymd)) {
        t = date::floor<days>(t) + days(1);
        continue;
      }
      if (!allows(s, CronSchedule::kHour, c.hour)) {
        t = date::floor<std::chrono::hours>(t) + std::chrono::hours(1);
        continue;
      }
      if (!allows(s, CronSchedule::kMinute, c.minute)) {
        t = date::floor<std::chrono::minutes>(t) + std::chrono::minutes(1);
        continue;
      }
      if (!allows(s, CronSchedule::kSecond, c.second)) {
        t += seconds(1);
        continue;
      }
      return t;
    }
  }
};

base::Result<CronSchedule> CronSchedule::Parse(std::string_view expression) {
  const std::string_view text = base::TrimSpace(expression);
  if (text.starts_with("@")) {
    static constexpr std::pair<std::string_view, std::string_view> kDescriptors[] = {
        {"@yearly", "0 0 0 1 1 *"},  {"@annually", "0 0 0 1 1 *"}, {"@monthly", "0 0 0 1 * *"},
        {"@weekly", "0 0 0 * * 0"},  {"@daily", "0 0 0 * * *"},    {"@midnight", "0 0 0 * * *"},
        {"@hourly", "0 0 * * * *"}};
    for (const auto& [name, fields] : kDescriptors) {
      if (text == name) return CronFields::Parse(splitFields(fields));
    }
    // The trailing blank is part of the match, so "@every5m" is an unknown descriptor.
    constexpr std::string_view kEvery = "@every ";
    if (!text.starts_with(kEvery)) return base::Fail("unknown descriptor: " + std::string(text));
    CronSchedule s;
    VELMAR_ASSIGN_OR_RETURN(s.every_, parseEvery(base::TrimSpace(text.substr(kEvery.size()))));
    return s;
  }
  const std::vector<std::string_view> fields = splitFields(text);
  if (fields.size() != kFieldCount) {
    return base::Fail("expected exactly 6 fields, found " + std::to_string(fields.size()));
  }
  return CronFields::Parse(fields);
}

std::optional<base::Time> CronSchedule::Next(base::Time now, const date::time_zone& zone) const {
  if (every_.count() > 0) {
    // The fraction is dropped first: one minute after 10:00:00.7 is 10:01:00. The zone plays no
    // part in an interval.
    const base::Time cut = base::Time::FromUnix(now.Unix(), 0);
    return cut.Add(every_);
  }
  return nextOnFields(now, zone);
}

// The zone's clock runs without a change between two of its transitions, so the fields are
// searched on the local clock of one such stretch at a time, each cut at the stretch's end: a
// local time the zone skips lies in no stretch, and one it has twice lies in two.
std::optional<base::Time> CronSchedule::nextOnFields(base::Time now, const date::time_zone& zone) const {
  // Starts at the next whole second, so the result is later than now: from 09:00:00 exactly, a
  // schedule for 09:00:00 gives the next day's time.
  SysSeconds t{seconds(now.Unix() + 1)};
  const date::year last_year = date::year_month_day(date::floor<date::days>(zone.to_local(t))).year() + date::years(5);
  // The last second of the fifth year after the local start year: a search begun in 2026 ends at
  // 2031-12-31 23:59:59.
  const LocalSeconds last_local{date::local_days((last_year + date::years(1)) / date::January / 1) - seconds(1)};
  for (;;) {
    const date::sys_info stretch = zone.get_info(t);
    const LocalSeconds from = zone.to_local(t);
    if (from > last_local) return std::nullopt;
    // The last stretch of a zone ends at the end of representable time; the year bound cuts it.
    const bool ends_later = stretch.end - t > last_local - from;
    // firstOnClock includes its end, while a stretch excludes its own, hence the second taken off.
    const LocalSeconds until = ends_later ? last_local : from + (stretch.end - t) - seconds(1);
    if (auto local = CronFields::firstOnClock(*this, from, until)) {
      // The offset is constant within a stretch, so the distance from its start is the same in
      // local and in system time.
      const SysSeconds at = SysSeconds((*local - from) + t.time_since_epoch());
      return base::Time::FromUnix(at.time_since_epoch().count(), 0);
    }
    if (ends_later) return std::nullopt;
    // When clocks jump from 02:00 to 03:00, the first stretch is searched up to 01:59:59 and the
    // next from 03:00:00, so a schedule for 02:30 does not fire that day.
    t = date::floor<seconds>(stretch.end);
  }
}

}  // namespace velmar::reminder
