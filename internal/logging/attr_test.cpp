/*
 * Checks which variant alternative an Attr stores for each argument type, and the key and value of
 * the shared error and duration attributes. std::get throws when another alternative is held, so
 * each value check also checks the kind. Elapsed time is driven by a ManualClock, so no test has
 * to wait.
 */
#include "internal/logging/attr.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmar::logging {
namespace {

using namespace std::chrono_literals;

TEST(AttrTest, ValueKindFollowsTheArgument) {
  // A string literal must stay text: a pointer would otherwise convert to bool.
  EXPECT_EQ(std::get<std::string>(Attr("k", "v").Value), "v");
  EXPECT_EQ(std::get<std::string>(Attr("k", std::string("v")).Value), "v");
  EXPECT_EQ(std::get<std::string>(Attr("k", std::string_view("v")).Value), "v");
  EXPECT_EQ(std::get<int64_t>(Attr("k", 3).Value), 3);
  EXPECT_EQ(std::get<int64_t>(Attr("k", int8_t{-3}).Value), -3);
  // The largest 64-bit unsigned value does not fit in int64_t, so it shows that unsigned arguments
  // keep their own alternative.
  EXPECT_EQ(std::get<uint64_t>(Attr("k", size_t{18446744073709551615u}).Value), 18446744073709551615u);
  // 0.5 is exact in binary, so widening the float to double leaves it equal.
  EXPECT_EQ(std::get<double>(Attr("k", 0.5f).Value), 0.5);
  EXPECT_EQ(std::get<bool>(Attr("k", true).Value), true);
  // The expected count is in nanoseconds: 2 s is 2,000,000,000.
  EXPECT_EQ(std::get<base::Duration>(Attr("k", 2s).Value), base::Duration(2'000'000'000));
  EXPECT_EQ(std::get<base::Time>(Attr("k", base::Time::FromUnix(5, 0)).Value), base::Time::FromUnix(5, 0));
}

TEST(ErrorAttrTest, TextOrEmpty) {
  const base::Error err = base::Error::Wrap("读取员工 e1 的独立运行配置", base::Error::New("not found"));
  struct Case {
    const char* name;
    Attr attr;
    std::string want;
  };
  const Case cases[] = {
      {"error", ErrorAttr(err), "读取员工 e1 的独立运行配置: not found"},
      {"optional error", ErrorAttr(std::optional<base::Error>(err)), "读取员工 e1 的独立运行配置: not found"},
      {"pointer", ErrorAttr(&err), "读取员工 e1 的独立运行配置: not found"},
      {"no optional error", ErrorAttr(std::nullopt), ""},
      {"null pointer", ErrorAttr(static_cast<const base::Error*>(nullptr)), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.attr.Key, "error") << c.name;
    EXPECT_EQ(std::get<std::string>(c.attr.Value), c.want) << c.name;
  }
}

TEST(DurationMSTest, WholeMillisecondsTruncated) {
  struct Case {
    base::Duration elapsed;
    int64_t want;
  };
  // The negative case fixes the direction of rounding: -1900us is -1.9 ms and becomes -1, where
  // rounding down would give -2.
  const Case cases[] = {
      {1900us, 1}, {999us, 0}, {0ns, 0}, {2500ms, 2500}, {-1900us, -1}, {3h, 10'800'000},
  };
  for (const Case& c : cases) {
    const Attr attr = DurationMSOf(c.elapsed);
    EXPECT_EQ(attr.Key, "duration_ms");
    EXPECT_EQ(std::get<int64_t>(attr.Value), c.want) << c.elapsed.count();
  }
}

TEST(DurationMSTest, SinceAStartOnTheClock) {
  base::ManualClock clock(base::Time::FromUnix(1'700'000'000, 0));
  // Both starts are taken before the clock advances, so they mark the same moment on two different
  // readings.
  const base::Clock::MonotonicTime steady_start = clock.Monotonic();
  const base::Time wall_start = clock.Now();
  clock.Advance(5s + 1900us);
  const Attr steady = DurationMS(clock, steady_start);
  EXPECT_EQ(steady.Key, "duration_ms");
  // The advance is 5001.9 ms, and the fraction is dropped.
  EXPECT_EQ(std::get<int64_t>(steady.Value), 5001);
  // A wall start follows the wall reading, which a change of the machine's clock moves.
  clock.Set(wall_start.Add(-1s));
  EXPECT_EQ(std::get<int64_t>(DurationMS(clock, wall_start).Value), -1000);
  // Setting the wall time leaves the monotonic reading alone, so this result is still 5001 while
  // the wall-based one has gone negative.
  EXPECT_EQ(std::get<int64_t>(DurationMS(clock, steady_start).Value), 5001);
}

}  // namespace
}  // namespace velmar::logging
