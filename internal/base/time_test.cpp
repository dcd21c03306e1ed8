/*
 * Checks the time and duration code through its public functions, mostly with tables that pair an
 * input with the exact text, value or error expected. Round trips tie the formatters to the
 * parsers: text written from a value must parse back to it, with or without its offset depending
 * on the form. Other cases sit on the edges of the arithmetic, such as instants before the epoch,
 * carries across a second and the two ends of the duration range. A seeded random test compares
 * text order with time order. SCOPED_TRACE names the table row in a failure.
 */
#include "internal/base/time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velmar::base {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kEast8 = 8 * 3600;

// A function that returns a value cannot use ASSERT, so a parse failure is recorded with EXPECT
// and the zero time is returned; the test then carries on with that value.
Time MustParse(std::string_view text) {
  auto t = Time::ParseRFC3339(text);
  EXPECT_TRUE(t.has_value()) << text << ": " << (t ? "" : t.error().Text());
  return t.value_or(Time{});
}

TEST(TimeTest, ZeroTime) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.FormatRFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.FormatFixedNanoUTC(), "0001-01-01T00:00:00.000000000Z");
  EXPECT_EQ(MustParse("0001-01-01T00:00:00Z"), zero);
  EXPECT_TRUE(MustParse("0001-01-01T00:00:00Z").IsZero());
  EXPECT_FALSE(Time::FromUnix(0, 0).IsZero());
  EXPECT_FALSE(zero.Add(1ns).IsZero());
  // Out of the nanosecond range, but still a defined value.
  EXPECT_EQ(zero.UnixNano(), -6795364578871345152);
}

TEST(TimeTest, Formats) {
  struct Case {
    int64_t unix_seconds;
    int32_t nanos;
    int32_t offset;
    const char* nano;
    const char* fixed_utc;
    const char* millis;
  };
  // The rows share an instant under several offsets and then move to the edges. At -05:30,
  // 00:15:30 UTC becomes 18:45:30 on the last day of the month before. Second -1 with 999999999
  // nanoseconds is one nanosecond before the epoch, and its millisecond form shows .999 because
  // digits are cut, not rounded.
  const Case cases[] = {
      {1740788130, 123456700, kEast8, "2025-03-01T08:15:30.1234567+08:00", "2025-03-01T00:15:30.123456700Z",
       "2025-03-01T08:15:30.123+08:00"},
      {1740788130, 0, 0, "2025-03-01T00:15:30Z", "2025-03-01T00:15:30.000000000Z",
       "2025-03-01T00:15:30.000Z"},
      {1740788130, 500000000, -(5 * 3600 + 30 * 60), "2025-02-28T18:45:30.5-05:30",
       "2025-03-01T00:15:30.500000000Z", "2025-02-28T18:45:30.500-05:30"},
      {0, 1, 0, "1970-01-01T00:00:00.000000001Z", "1970-01-01T00:00:00.000000001Z",
       "1970-01-01T00:00:00.000Z"},
      {-1, 999999999, 0, "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999Z",
       "1969-12-31T23:59:59.999Z"},
      {951782400, 0, 0, "2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000000000Z", "2000-02-29T00:00:00.000Z"},
      {253402300799, 100, 0, "9999-12-31T23:59:59.0000001Z", "9999-12-31T23:59:59.000000100Z",
       "9999-12-31T23:59:59.000Z"},
      {-62135596800, 0, kEast8, "0001-01-01T08:00:00+08:00", "0001-01-01T00:00:00.000000000Z",
       "0001-01-01T08:00:00.000+08:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nano);
    const Time t = Time::FromUnix(c.unix_seconds, c.nanos, c.offset);
    EXPECT_EQ(t.FormatRFC3339Nano(), c.nano);
    EXPECT_EQ(t.FormatFixedNanoUTC(), c.fixed_utc);
    EXPECT_EQ(t.FormatRFC3339Millis(), c.millis);
    // operator== applies here because this form carries the offset.
    EXPECT_EQ(MustParse(c.nano), t) << "round trip keeps instant and offset";
    // The fixed form is written in UTC and loses the offset, so only the instants can match.
    EXPECT_TRUE(MustParse(c.fixed_utc).Equal(t));
  }
}

TEST(TimeTest, ParseAccepts) {
  struct Case {
    const char* text;
    const char* want;  // RFC3339Nano of the result
  };
  const Case cases[] = {
      {"2025-03-01T08:15:30.1234567+08:00", "2025-03-01T08:15:30.1234567+08:00"},
      {"2025-03-01t08:15:30z", "2025-03-01T08:15:30Z"},
      {"2025-03-01T08:15:30+00:00", "2025-03-01T08:15:30Z"},
      {"2025-03-01T08:15:30-00:00", "2025-03-01T08:15:30Z"},
      {"2025-03-01T08:15:30.1Z", "2025-03-01T08:15:30.1Z"},
      {"2025-03-01T08:15:30.000Z", "2025-03-01T08:15:30Z"},
      {"2025-03-01T08:15:30.123456789Z", "2025-03-01T08:15:30.123456789Z"},
      {"2025-03-01T08:15:30.1234567891234Z", "2025-03-01T08:15:30.123456789Z"},  // truncated, not rounded
      {"2025-03-01T08:15:30.9999999999Z", "2025-03-01T08:15:30.999999999Z"},
      {"2024-02-29T23:59:59-12:00", "2024-02-29T23:59:59-12:00"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"1900-01-01T00:00:00.5+01:00", "1900-01-01T00:00:00.5+01:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MustParse(c.text).FormatRFC3339Nano(), c.want);
  }
  const Time t = MustParse("2025-03-01T08:15:30.1234567+08:00");
  EXPECT_EQ(t.Unix(), 1740788130);
  EXPECT_EQ(t.Nanosecond(), 123456700);
  EXPECT_EQ(t.OffsetSeconds(), kEast8);
  // Stored as second -1 plus 500'000'000 nanoseconds, which sums to -1'000'000'000 + 500'000'000.
  EXPECT_EQ(MustParse("1969-12-31T23:59:59.5Z").UnixNano(), -500'000'000);
}

TEST(TimeTest, ParseRejects) {
  // Each row breaks one rule of an otherwise plausible time, so that different checks in the
  // parser are reached: field widths, separators, calendar, clock ranges, fraction, offset and
  // leftover text. Second 60 is refused, so leap seconds cannot be read.
  const char* cases[] = {
      "",
      "2025-03-01",
      "2025-02-30T00:00:00Z",  // no 30 February
      "2023-02-29T00:00:00Z",  // not a leap year
      "2025-13-01T00:00:00Z",
      "2025-00-01T00:00:00Z",
      "2025-03-00T00:00:00Z",
      "2025-03-01T00:00:00",  // no offset
      "2025-03-01T24:00:00Z",
      "2025-03-01T23:60:00Z",
      "2025-03-01T23:59:60Z",
      "2025-03-01T08:15:30.Z",  // empty fraction
      "2025-03-01T08:15:30Zjunk",
      "2025-03-01T08:15:30Z ",
      "2025-03-01T08:15:30+08:00x",
      "2025-03-01T08:15:30+0800",
      "2025-03-01T08:15:30+08",
      "2025-03-01T08:15:30+24:00",
      "2025-03-01T08:15:30+08:60",
      "2025-03-01 08:15:30Z",
      "2025/03/01T08:15:30Z",
      "25-03-01T08:15:30Z",
      "2025-3-01T08:15:30Z",
      "2025-03-01T8:15:30Z",
      "2025-03-01T08:15:30,5Z",
      "x025-03-01T08:15:30Z",
  };
  for (const char* text : cases) {
    auto t = Time::ParseRFC3339(text);
    // The message reads *t, which holds a value whenever this expectation fails; gtest evaluates
    // the streamed part only then.
    EXPECT_FALSE(t.has_value()) << '"' << text << "\" parsed as " << t->FormatRFC3339Nano();
  }
  auto err = Time::ParseRFC3339("2025-02-30T00:00:00Z");
  ASSERT_FALSE(err.has_value());
  // Looks for the input inside the message, which leaves the rest of the wording free to change.
  EXPECT_NE(err.error().Text().find("2025-02-30T00:00:00Z"), std::string::npos)
      << "the error names the input";
}

TEST(TimeTest, FromUnixNormalisesNanos) {
  EXPECT_EQ(Time::FromUnix(10, -1).FormatRFC3339Nano(), "1970-01-01T00:00:09.999999999Z");
  EXPECT_EQ(Time::FromUnix(10, 1'999'999'999).FormatRFC3339Nano(), "1970-01-01T00:00:11.999999999Z");
  // The carry is the floor of -1.5, that is -2, and half a second is left over: 10 - 2 + 0.5 =
  // 8.5.
  EXPECT_EQ(Time::FromUnix(10, -1'500'000'000).FormatRFC3339Nano(), "1970-01-01T00:00:08.5Z");
  EXPECT_EQ(Time::FromUnixNano(-1).FormatRFC3339Nano(), "1969-12-31T23:59:59.999999999Z");
  EXPECT_EQ(Time::FromUnixNano(1'740'788'130'123'456'700, kEast8).FormatRFC3339Nano(),
            "2025-03-01T08:15:30.1234567+08:00");
  const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(1740788130));
  EXPECT_EQ(Time::FromSys(sys).FormatRFC3339Nano(), "2025-03-01T00:15:30Z");
}

TEST(TimeTest, NowIsRecentAndRoundTrips) {
  const Time now = Time::Now();
  // A fixed lower bound catches a wrong unit or epoch without depending on when the test runs.
  EXPECT_GT(now.Unix(), 1'700'000'000);
  // Equality includes the machine's offset, which the text holds in hours and minutes.
  EXPECT_EQ(MustParse(now.FormatRFC3339Nano()), now);
}

TEST(TimeTest, AddAndSub) {
  const Time t = MustParse("2025-03-01T23:59:59.9Z");
  EXPECT_EQ(t.Add(200ms).FormatRFC3339Nano(), "2025-03-02T00:00:00.1Z");
  EXPECT_EQ(t.Add(-2s).FormatRFC3339Nano(), "2025-03-01T23:59:57.9Z");
  // Lands exactly on a second. -900 ms splits into -1 s and +100 ms; 900 + 100 ms makes a full
  // second, which is carried back.
  EXPECT_EQ(t.Add(-900ms).FormatRFC3339Nano(), "2025-03-01T23:59:59Z");
  // One millisecond further crosses the boundary: -1 s and +99 ms, and 900 + 99 = 999 ms needs no
  // carry.
  EXPECT_EQ(t.Add(-901ms).FormatRFC3339Nano(), "2025-03-01T23:59:58.999Z");
  EXPECT_EQ(t.Add(24h).FormatRFC3339Nano(), "2025-03-02T23:59:59.9Z");
  EXPECT_EQ(t.In(kEast8).Add(1h).OffsetSeconds(), kEast8) << "Add keeps the offset";

  // This is 00:00:00.1 UTC, 200 ms after t, so the subtraction has to ignore the differing
  // offsets.
  const Time later = MustParse("2025-03-02T08:00:00.1+08:00");
  EXPECT_EQ(later.Sub(t), 200ms);
  EXPECT_EQ(t.Sub(later), -200ms);
  EXPECT_EQ(t.Add(-1234567891ns).Sub(t), -1234567891ns);
  // The seconds differ by -1 and the nanoseconds by +500'000'000, which checks that parts of
  // opposite sign combine correctly across the epoch.
  EXPECT_EQ(MustParse("1969-12-31T23:59:59.75Z").Sub(MustParse("1970-01-01T00:00:00.25Z")), -500ms);

  // Beyond the range of a duration the difference saturates rather than wrapping.
  EXPECT_EQ(t.Sub(Time{}), Duration::max());
  // The zero time is some two thousand years away, while a Duration reaches about 292 years either
  // way.
  EXPECT_EQ(Time{}.Sub(t), Duration::min());
}

TEST(TimeTest, CompareByInstant) {
  const Time utc = MustParse("2025-03-01T00:15:30Z");
  const Time east = MustParse("2025-03-01T08:15:30+08:00");
  const Time next = MustParse("2025-03-01T00:15:30.000000001Z");
  EXPECT_TRUE(utc.Equal(east));
  EXPECT_FALSE(utc == east) << "operator== also compares the offset";
  // UTC() sets the offset to 0 and leaves the instant alone, so the stricter operator== holds as
  // well.
  EXPECT_EQ(utc, east.UTC());
  EXPECT_EQ(east.UTC().In(kEast8), east);
  EXPECT_FALSE(utc.Before(east));
  EXPECT_FALSE(utc.After(east));
  EXPECT_TRUE(east.Before(next));
  EXPECT_TRUE(next.After(east));
  EXPECT_TRUE(Time{} < utc);
  EXPECT_TRUE(MustParse("1969-12-31T23:59:59.999999999Z").Before(MustParse("1970-01-01T00:00:00Z")));
}

// The fixed form is used as a sortable column: text order must be time order.
TEST(TimeTest, FixedNanoTextOrderIsTimeOrder) {
  // The constant seed lets a failing sequence be repeated.
  std::mt19937_64 rng(20250301);
  std::uniform_int_distribution<int64_t> seconds(-62135596800, 253402300799);  // years 1..9999
  std::uniform_int_distribution<int32_t> nanos(0, 999'999'999);
  // Drawn in minutes and multiplied by 60 below, because the text form has no seconds in its
  // offset and the round trip at the end compares offsets.
  std::uniform_int_distribution<int32_t> offsets(-14 * 60, 14 * 60);
  std::vector<Time> times;
  for (int i = 0; i < 2000; ++i) {
    // Shared by the next two entries, so their order is decided by the nanoseconds alone.
    const int64_t s = seconds(rng);
    times.push_back(Time::FromUnix(s, nanos(rng), offsets(rng) * 60));
    // Neighbours within the same second, and the same instant in another offset.
    times.push_back(Time::FromUnix(s, nanos(rng), offsets(rng) * 60));
    times.push_back(times.back().In(offsets(rng) * 60));
  }
  times.push_back(Time{});
  for (size_t i = 0; i + 1 < times.size(); ++i) {
    // i + 1 pairs neighbours, which often share a second or an instant; the multiplied index pairs
    // distant entries. At i = 0 the second index is 0 too, which compares a value with itself.
    for (size_t j : {i + 1, (i * 7919) % times.size()}) {
      const Time& a = times[i];
      const Time& b = times[j];
      const std::string ta = a.FormatFixedNanoUTC(), tb = b.FormatFixedNanoUTC();
      // Together with the equality check below, this fixes the order in both directions, since two
      // unequal values that are not "before" must be "after".
      ASSERT_EQ(ta < tb, a.Before(b)) << ta << " vs " << tb;
      ASSERT_EQ(ta == tb, a.Equal(b)) << ta << " vs " << tb;
    }
  }
  for (const Time& t : times) {
    ASSERT_EQ(MustParse(t.FormatRFC3339Nano()), t);
    ASSERT_TRUE(MustParse(t.FormatFixedNanoUTC()).Equal(t));
  }
}

TEST(DurationTest, ParseAccepts) {
  struct Case {
    const char* text;
    Duration want;
  };
  // "0.1ns" is cut to 0. In the long fraction of "1.0...01s" the last digit adds far less than a
  // nanosecond and is also cut. The 2562047h rows spell out both ends of the range, with nine
  // fraction digits whose scale cancels the second's 1e9, so no rounding enters. Units may repeat,
  // as in "1h1h".
  const Case cases[] = {
      {"0", 0ns},
      {"+0", 0ns},
      {"-0", 0ns},
      {"0s", 0ns},
      {"300ms", 300ms},
      {"-1.5h", -90min},
      {"1.5h", 90min},
      {"2h45m", 2h + 45min},
      {"1h1h", 2h},
      {"1.5us", 1500ns},
      {"1µs", 1us},  // U+00B5
      {"1μs", 1us},  // U+03BC
      {"1ns", 1ns},
      {".5s", 500ms},
      {"1.s", 1s},
      {"+5s", 5s},
      {"1h2m3.5s", 1h + 2min + 3500ms},
      {"0.1ns", 0ns},
      {"1.0000000000000000000001s", 1s},
      {"9223372036854775807ns", Duration::max()},
      {"-9223372036854775808ns", Duration::min()},
      {"2562047h47m16.854775807s", Duration::max()},
      {"-2562047h47m16.854775808s", Duration::min()},
      {"1.000000001s", 1000000001ns},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = ParseDuration(c.text);
    ASSERT_TRUE(d.has_value()) << d.error().Text();
    EXPECT_EQ(d->count(), c.want.count());
  }
}

TEST(DurationTest, ParseRejects) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "time: invalid duration \"\""},
      {"1", "time: missing unit in duration \"1\""},
      {"00", "time: missing unit in duration \"00\""},
      {".", "time: invalid duration \".\""},
      {".s", "time: invalid duration \".s\""},
      {"-.s", "time: invalid duration \"-.s\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"1S", "time: unknown unit \"S\" in duration \"1S\""},
      {"-", "time: invalid duration \"-\""},
      {"+", "time: invalid duration \"+\""},
      {"s", "time: invalid duration \"s\""},
      {"1s ", "time: unknown unit \"s \" in duration \"1s \""},
      {" 1s", "time: invalid duration \" 1s\""},
      {"--1s", "time: invalid duration \"--1s\""},
      {"1h-1m", "time: unknown unit \"h-\" in duration \"1h-1m\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"-9223372036854775809ns", "time: invalid duration \"-9223372036854775809ns\""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
      {"9223372036854775807ns1ns", "time: invalid duration \"9223372036854775807ns1ns\""},
      {"99999999999999999999ns", "time: invalid duration \"99999999999999999999ns\""},
      // Non-ASCII and control bytes are written as \x escapes in the message.
      {"1\xC3\xA9", "time: unknown unit \"\\xc3\\xa9\" in duration \"1\\xc3\\xa9\""},
      {"1\"\n", "time: unknown unit \"\\\"\\x0a\" in duration \"1\\\"\\x0a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = ParseDuration(c.text);
    ASSERT_FALSE(d.has_value()) << "parsed as " << d->count();
    EXPECT_EQ(d.error().Text(), c.error);
  }
}

TEST(DurationTest, Format) {
  struct Case {
    Duration d;
    const char* want;
  };
  const Case cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1µs"},
      {1001ns, "1.001µs"},
      {1500us, "1.5ms"},
      {-1500us, "-1.5ms"},
      {1500ms, "1.5s"},
      {-2s, "-2s"},
      {59s + 999999999ns, "59.999999999s"},
      {1min, "1m0s"},
      {1h, "1h0m0s"},
      {1h + 2min + 3500ms, "1h2m3.5s"},
      {100h + 1ns, "100h0m0.000000001s"},
      {Duration::max(), "2562047h47m16.854775807s"},
      {Duration::min(), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatDuration(c.d), c.want);
    auto back = ParseDuration(c.want);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.d) << "the Go form parses back";
  }
}

}  // namespace
}  // namespace velmar::base
