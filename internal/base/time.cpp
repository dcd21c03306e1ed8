/*
 * Converts instants to and from RFC 3339 text, Unix counts and clock readings, and nanosecond
 * durations to and from Go-style text. An instant is whole seconds plus nanoseconds; the static
 * constructors, the time parser and Add all end in FromUnix, which keeps the nanosecond part in
 * [0, 1e9), the range the formatters count on. The offset is separate from the instant: it is
 * added just before local fields are printed and subtracted once when text is parsed. Both parsers
 * read left to right and stop with an error at the first part they cannot accept. What outlives a
 * call is a per-thread cache of the local offset.
 */
#include "internal/base/time.h"

#include <date/date.h>

#include <cstdio>
#include <ctime>
#include <limits>

namespace velmar::base {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity, where / rounds toward zero; b must not be zero. FloorDiv(-1,
// 86400) is 0 - 1 = -1, leaving a remainder of 86399, so the second before the epoch falls on the
// previous day at 23:59:59.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Civil {
  int year, month, day, hour, minute, second;
};

// Expects seconds with the offset already added. Floor division puts rem in [0, 86399] for dates
// before 1970 too; a negative rem would give negative clock fields.
Civil ToCivil(int64_t local_seconds) {
  const int64_t days = FloorDiv(local_seconds, kSecondsPerDay);
  const int64_t rem = local_seconds - days * kSecondsPerDay;
  const date::year_month_day ymd{date::sys_days{date::days{days}}};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(rem / 3600),
          int(rem % 3600 / 60), int(rem % 60)};
}

std::string FormatOffset(int32_t offset) {
  if (offset == 0) return "Z";
  char sign = offset < 0 ? '-' : '+';
  // The sign is split off first, since dividing a negative offset would put a minus in both
  // fields. -19800 gives 19800 / 3600 = 5 and 1800 / 60 = 30, hence "-05:30".
  int32_t abs = offset < 0 ? -offset : offset;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, abs / 3600, abs % 3600 / 60);
  return buf;
}

// Writes v (0 <= v < 10^width) as exactly width digits.
void PutDigits(char* at, int v, int width) {
  // Fills from the right because v % 10 yields the last digit first. Unused places become '0' (7
  // in width 2 is "07"), and no terminator is written.
  for (int i = width - 1; i >= 0; --i) {
    at[i] = char('0' + v % 10);
    v /= 10;
  }
}

std::string FormatDateTime(int64_t local_seconds) {
  const Civil c = ToCivil(local_seconds);
  // PutDigits has exactly four places for the year, so a negative or longer year takes the
  // snprintf path, which can widen the field.
  if (c.year < 0 || c.year > 9999) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return buf;
  }
  // The digits by hand: formatting through snprintf is most of what a long JSON list of records
  // spends on writing their times.
  char buf[19] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0};
  PutDigits(buf, c.year, 4);
  PutDigits(buf + 5, c.month, 2);
  PutDigits(buf + 8, c.day, 2);
  PutDigits(buf + 11, c.hour, 2);
  PutDigits(buf + 14, c.minute, 2);
  PutDigits(buf + 17, c.second, 2);
  // buf has no terminating zero, so the length has to be passed.
  return std::string(buf, sizeof buf);
}

// Reads exactly n digits at text[pos...] into out.
bool ReadDigits(std::string_view text, size_t pos, size_t n, int& out) {
  // Runs before any character is read, so a caller may pass a pos at or beyond the end and simply
  // get false.
  if (pos + n > text.size()) return false;
  // out is overwritten even if a later character is rejected; its value counts only after a true
  // result.
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// The machine's offset from UTC at t. localtime_r takes one lock for the whole process on every
// call, which the threads of a busy server queue on; today's offsets change only at whole minutes,
// so each thread asks once a minute.
int32_t LocalOffsetAt(std::time_t t) {
  // No minute can equal this start value, because every minute is an int64_t divided by 60. The
  // first call on each thread therefore does the lookup.
  thread_local int64_t cached_minute = std::numeric_limits<int64_t>::min();
  thread_local int32_t cached_offset = 0;
  const int64_t minute = FloorDiv(static_cast<int64_t>(t), 60);
  if (minute != cached_minute) {
    std::tm local{};
    localtime_r(&t, &local);
    cached_offset = static_cast<int32_t>(local.tm_gmtoff);
    cached_minute = minute;
  }
  return cached_offset;
}

Error ParseError(std::string_view text, std::string_view why) {
  return Error::New("parsing time \"" + std::string(text) + "\": " + std::string(why));
}

}  // namespace

Time Time::Now() {
  // A single clock reading supplies both the instant and the moment whose offset is looked up.
  const auto now = std::chrono::system_clock::now();
  return FromSys(now, LocalOffsetAt(std::chrono::system_clock::to_time_t(now)));
}

// Accepts any int32_t in nanos, negative or above a second, and moves the excess into the seconds.
// For seconds 10 and nanos -1'500'000'000 the carry is -2, so the result holds 8 seconds and
// 500'000'000 nanoseconds.
Time Time::FromUnix(int64_t seconds, int32_t nanos, int32_t offset_seconds) {
  Time t;
  int64_t carry = FloorDiv(nanos, kNanosPerSecond);
  t.seconds_ = seconds + carry;
  t.nanos_ = static_cast<int32_t>(nanos - carry * kNanosPerSecond);
  t.offset_seconds_ = offset_seconds;
  return t;
}

Time Time::FromUnixNano(int64_t unix_nanos, int32_t offset_seconds) {
  const int64_t secs = FloorDiv(unix_nanos, kNanosPerSecond);
  // The floored quotient leaves a remainder in [0, 1e9), so the narrowing to int32_t loses
  // nothing.
  return FromUnix(secs, static_cast<int32_t>(unix_nanos - secs * kNanosPerSecond), offset_seconds);
}

Time Time::FromSys(std::chrono::system_clock::time_point tp, int32_t offset_seconds) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  return FromUnixNano(ns, offset_seconds);
}

Time Time::In(int32_t offset_seconds) const {
  Time t = *this;
  t.offset_seconds_ = offset_seconds;
  return t;
}

Time Time::Add(Duration d) const {
  const int64_t ns = d.count();
  const int64_t secs = FloorDiv(ns, kNanosPerSecond);
  // Both nanosecond parts are below 1e9, so their sum stays under 2e9 and fits int32_t; FromUnix
  // carries the extra second.
  return FromUnix(seconds_ + secs, static_cast<int32_t>(nanos_ + (ns - secs * kNanosPerSecond)), offset_seconds_);
}

Duration Time::Sub(const Time& earlier) const {
  // Saturates at the ends of the duration range (the zero time is further from now than that).
  int64_t ns;
  // The nanosecond difference may have the opposite sign to the seconds. From 00:00:00.25 back to
  // 23:59:59.75 the day before is -1'000'000'000 + 500'000'000 = -500 ms.
  if (__builtin_mul_overflow(seconds_ - earlier.seconds_, kNanosPerSecond, &ns) ||
      __builtin_add_overflow(ns, int64_t{nanos_ - earlier.nanos_}, &ns)) {
    // ns is of no use after an overflow, so the direction comes from comparing the instants.
    return Before(earlier) ? Duration::min() : Duration::max();
  }
  return Duration(ns);
}

std::string Time::FormatRFC3339Nano() const {
  std::string out = FormatDateTime(seconds_ + offset_seconds_);
  if (nanos_ != 0) {
    char frac[10] = {'.'};
    PutDigits(frac + 1, nanos_, 9);
    // Starts at the full ten characters and drops zeros from the end. The loop ends at a non-zero
    // digit because nanos_ is not 0 here: 123456700 leaves ".1234567".
    size_t length = sizeof frac;
    while (frac[length - 1] == '0') --length;
    out.append(frac, length);
  }
  return out + FormatOffset(offset_seconds_);
}

std::string Time::FormatFixedNanoUTC() const {
  char frac[16];
  std::snprintf(frac, sizeof frac, ".%09dZ", nanos_);
  // The offset is left out on purpose of the sum, to match the literal Z; fixed-width fields are
  // what make text order follow time order for four-digit years.
  return FormatDateTime(seconds_) + frac;
}

std::string Time::FormatRFC3339Millis() const {
  char frac[8];
  // Division truncates, so 999'999'999 prints as .999 and never has to carry into the seconds.
  std::snprintf(frac, sizeof frac, ".%03d", nanos_ / 1'000'000);
  return FormatDateTime(seconds_ + offset_seconds_) + frac + FormatOffset(offset_seconds_);
}

Result<Time> Time::ParseRFC3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The order matters: the length test comes before the first direct index, and 19 characters
  // cover every index up to the last seconds digit.
  if (!ReadDigits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !ReadDigits(text, 5, 2, month) ||
      text[7] != '-' || !ReadDigits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !ReadDigits(text, 11, 2, hour) || text[13] != ':' || !ReadDigits(text, 14, 2, minute) || text[16] != ':' ||
      !ReadDigits(text, 17, 2, second)) {
    return Fail(ParseError(text, "not RFC 3339"));
  }
  const date::year_month_day ymd{date::year{year}, date::month{unsigned(month)}, date::day{unsigned(day)}};
  // ok() checks the month and the day against the length of that month, leap years included, and
  // must pass before the conversion to sys_days below.
  if (!ymd.ok()) return Fail(ParseError(text, "day out of range"));
  if (hour > 23 || minute > 59 || second > 59) return Fail(ParseError(text, "time out of range"));

  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits past the ninth are consumed but not added, so longer fractions are truncated and
      // nanos stays below 1e9.
      if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return Fail(ParseError(text, "empty fraction"));
    // Scales a short fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, giving 500'000'000.
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
  }

  int32_t offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh, om;
    // ReadDigits checks its own bounds, but the colon is indexed directly and needs the length
    // test before it.
    if (!ReadDigits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !ReadDigits(text, pos + 4, 2, om)) {
      return Fail(ParseError(text, "bad zone offset"));
    }
    if (oh > 23 || om > 59) return Fail(ParseError(text, "zone offset out of range"));
    offset = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return Fail(ParseError(text, "missing zone offset"));
  }
  if (pos != text.size()) return Fail(ParseError(text, "extra text after the time"));

  const int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  const int64_t local = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // The text holds local time, so the offset is subtracted: 08:15:30+08:00 is stored as 00:15:30
  // UTC with offset 28800.
  return FromUnix(local - offset, static_cast<int32_t>(nanos), offset);
}

// Durations follow Go's time.ParseDuration and Duration.String.
namespace {

struct Unit {
  std::string_view name;
  uint64_t nanos;
};
// Names are matched whole and by exact bytes, so case matters. Micro has three spellings, two of
// which look alike but differ in encoding.
constexpr Unit kUnits[] = {{"ns", 1},
                           {"us", 1000},
                           {"\xC2\xB5s", 1000},  // U+00B5 micro sign
                           {"\xCE\xBCs", 1000},  // U+03BC Greek mu
                           {"ms", 1000'000},
                           {"s", 1000'000'000},
                           {"m", 60ull * 1000'000'000},
                           {"h", 3600ull * 1000'000'000}};

// The quoting of the duration parser's messages: bytes outside printable ASCII become \xNN.
std::string QuoteForMessage(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : s) {
    // Where char is signed, bytes from 0x80 up are negative; without the conversion the shift
    // below would yield a bad index into kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

Result<Duration> ParseDuration(std::string_view text) {
  const std::string quoted = "time: invalid duration " + QuoteForMessage(text);
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // The one form allowed without a unit, tested after the sign is removed, so "-0" passes while
  // "00" goes on and fails for its missing unit.
  if (s == "0") return Duration(0);
  if (s.empty()) return Fail(quoted);

  // 2^63 is the magnitude of Duration::min() and one more than int64_t can hold, so magnitudes are
  // summed unsigned and the sign is applied last.
  constexpr uint64_t kMax = uint64_t{1} << 63;
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return Fail(quoted);
    // The whole part may reach 2^63 exactly: "-9223372036854775808ns" is the smallest duration.
    uint64_t whole = 0;
    size_t n_whole = 0;
    while (n_whole < s.size() && s[n_whole] >= '0' && s[n_whole] <= '9') {
      // Tested before multiplying so that whole * 10 plus a digit cannot wrap uint64_t; the exact
      // limit is tested after the digit is added.
      if (whole > kMax / 10) return Fail(quoted);
      whole = whole * 10 + uint64_t(s[n_whole] - '0');
      if (whole > kMax) return Fail(quoted);
      ++n_whole;
    }
    s.remove_prefix(n_whole);
    uint64_t frac = 0;
    // Grows tenfold with each digit kept in frac, so frac / frac_scale is the fraction's value.
    double frac_scale = 1;
    size_t n_frac = 0;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool frac_full = false;  // further digits cannot change the result
      while (n_frac < s.size() && s[n_frac] >= '0' && s[n_frac] <= '9') {
        if (!frac_full && frac > (kMax - 1) / 10) frac_full = true;
        if (!frac_full) {
          const uint64_t next = frac * 10 + uint64_t(s[n_frac] - '0');
          if (next > kMax) {
            frac_full = true;
          } else {
            frac = next;
            frac_scale *= 10;
          }
        }
        // Counts ignored digits too, so that all of them are removed from s.
        ++n_frac;
      }
      s.remove_prefix(n_frac);
    }
    // One side of the point may be empty, as in "1.s" or ".5s", but not both.
    if (n_whole == 0 && n_frac == 0) return Fail(quoted);

    // A unit runs up to the next digit or point, so a space or a sign becomes part of its name:
    // "1h-1m" yields the unknown unit "h-".
    size_t n_unit = 0;
    while (n_unit < s.size() && s[n_unit] != '.' && !(s[n_unit] >= '0' && s[n_unit] <= '9')) ++n_unit;
    if (n_unit == 0) return Fail("time: missing unit in duration " + QuoteForMessage(text));
    const std::string_view unit_name = s.substr(0, n_unit);
    s.remove_prefix(n_unit);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (u.name == unit_name) unit = &u;
    }
    if (unit == nullptr) {
      return Fail("time: unknown unit " + QuoteForMessage(unit_name) + " in duration " +
                  QuoteForMessage(text));
    }
    // Dividing the limit avoids a wrapped product. For hours the quotient is 2562047, so
    // "2562048h" fails here.
    if (whole > kMax / unit->nanos) return Fail(quoted);
    uint64_t v = whole * unit->nanos;
    // For "1.5h" this adds 5 * (3.6e12 / 10) = 1.8e12 ns, which is 30 minutes. The cast drops any
    // part below a nanosecond.
    if (frac > 0) v += static_cast<uint64_t>(double(frac) * (double(unit->nanos) / frac_scale));
    total += v;
    if (v > kMax || total > kMax) return Fail(quoted);
  }
  if (total == kMax && !negative) return Fail(quoted);
  // Negating total - 1 and then subtracting 1 reaches -2^63 without forming +2^63, which int64_t
  // lacks. For "-0s", total - 1 wraps and converts to -1, and the result is 1 - 1 = 0.
  const int64_t signed_total = negative ? -static_cast<int64_t>(total - 1) - 1 : static_cast<int64_t>(total);
  return Duration(signed_total);
}

std::string FormatDuration(Duration d) {
  const int64_t ns = d.count();
  if (ns == 0) return "0s";
  const bool negative = ns < 0;
  // Unsigned subtraction gives the magnitude of Duration::min() as well, where negating ns would
  // overflow.
  uint64_t u = negative ? uint64_t(0) - uint64_t(ns) : uint64_t(ns);
  std::string out;
  auto fraction = [](uint64_t v, int digits) {
    // v holds `digits` fractional digits; drop trailing zeros.
    std::string f(static_cast<size_t>(digits), '0');
    // Leading zeros have to be kept: 1001 ns leaves v = 1 with three digits, "001", and prints as
    // 1.001µs.
    for (int i = digits - 1; i >= 0; --i) {
      f[static_cast<size_t>(i)] = char('0' + v % 10);
      v /= 10;
    }
    while (!f.empty() && f.back() == '0') f.pop_back();
    return f.empty() ? std::string() : "." + f;
  };
  if (u < 1000'000'000) {
    // Below one second: the largest unit of ns, µs or ms.
    const char* unit;
    int digits;
    if (u < 1000) {
      unit = "ns";
      digits = 0;
    } else if (u < 1000'000) {
      unit = "\xC2\xB5s";
      digits = 3;
    } else {
      unit = "ms";
      digits = 6;
    }
    uint64_t scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    out = std::to_string(u / scale) + fraction(u % scale, digits) + unit;
  } else {
    const uint64_t secs = u / 1000'000'000;
    // Built from the right. Seconds are written even when zero, and minutes whenever there are
    // hours, so one hour is "1h0m0s"; hours are not split into days.
    out = std::to_string(secs % 60) + fraction(u % 1000'000'000, 9) + "s";
    const uint64_t mins = secs / 60;
    if (mins > 0) {
      out = std::to_string(mins % 60) + "m" + out;
      if (mins / 60 > 0) out = std::to_string(mins / 60) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

}  // namespace velmar::base
