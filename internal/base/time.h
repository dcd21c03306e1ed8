// Time: an instant with the UTC offset it was made with, as the rest of the system writes times.
//
// The zero value is the zero time, 0001-01-01T00:00:00Z. Comparisons (<, Before, After, Equal)
// compare instants; operator== also compares the offset, so a value read back from its text
// equals the value written. Text forms:
//   RFC3339Nano  "2025-03-01T08:15:30.1234567+08:00": up to nine fraction digits, trailing zeros
//                and a zero fraction dropped, "Z" for offset zero. Stored and API JSON use it.
//   FixedNanoUTC "2025-03-01T00:15:30.123456700Z": UTC with exactly nine fraction digits, so that
//                text order is time order. The state database's time columns use it.
// Thread-safety: plain value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::base {

using Duration = std::chrono::nanoseconds;

class Time {
 public:
  Time() = default;

  // The current time with the machine's local offset.
  static Time Now();
  static Time FromUnix(int64_t seconds, int32_t nanos, int32_t offset_seconds = 0);
  static Time FromUnixNano(int64_t unix_nanos, int32_t offset_seconds = 0);
  static Time FromSys(std::chrono::system_clock::time_point tp, int32_t offset_seconds = 0);
  // RFC 3339 text: "T"/"t" between date and time, "Z"/"z" or ±hh:mm for the offset, any number of
  // fraction digits (nanosecond precision kept).
  static Result<Time> ParseRFC3339(std::string_view text);

  bool IsZero() const { return seconds_ == kZeroSeconds && nanos_ == 0; }
  int64_t Unix() const { return seconds_; }
  // Nanoseconds since the epoch; times outside about 1678..2262 wrap around (as in Go) rather than
  // overflow.
  int64_t UnixNano() const {
    return static_cast<int64_t>(static_cast<uint64_t>(seconds_) * 1'000'000'000u +
                                static_cast<uint64_t>(nanos_));
  }
  int32_t Nanosecond() const { return nanos_; }
  int32_t OffsetSeconds() const { return offset_seconds_; }

  Time UTC() const { return In(0); }
  Time In(int32_t offset_seconds) const;
  Time Add(Duration d) const;
  // this - earlier, saturated at Duration::min() and Duration::max().
  Duration Sub(const Time& earlier) const;

  bool Before(const Time& o) const { return seconds_ < o.seconds_ || (seconds_ == o.seconds_ && nanos_ < o.nanos_); }
  bool After(const Time& o) const { return o.Before(*this); }
  bool Equal(const Time& o) const { return seconds_ == o.seconds_ && nanos_ == o.nanos_; }
  bool operator<(const Time& o) const { return Before(o); }
  bool operator==(const Time& o) const = default;

  std::string FormatRFC3339Nano() const;
  std::string FormatFixedNanoUTC() const;
  // Milliseconds, always three digits: the log line form.
  std::string FormatRFC3339Millis() const;

 private:
  static constexpr int64_t kZeroSeconds = -62135596800;  // 0001-01-01T00:00:00Z
  int64_t seconds_ = kZeroSeconds;                       // since the Unix epoch, UTC
  int32_t nanos_ = 0;                                    // [0, 1e9)
  int32_t offset_seconds_ = 0;                           // east of UTC
};

// Go-style durations: "300ms", "-1.5h", "2h45m", "1us" ("µs" and "μs" too); "0" alone is valid.
Result<Duration> ParseDuration(std::string_view text);
// The Go form of a duration: "1h2m3.5s", "1.5ms", "0s".
std::string FormatDuration(Duration d);

}  // namespace velmar::base
