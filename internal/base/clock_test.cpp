#include "internal/base/clock.h"

#include <gtest/gtest.h>

namespace velmar::base {
namespace {

using namespace std::chrono_literals;

TEST(ClockTest, SystemClockFollowsTheMachine) {
  const Time before = Time::Now();
  const Time now = SystemClock().Now();
  const Time after = Time::Now();
  EXPECT_FALSE(now.Before(before));
  EXPECT_FALSE(now.After(after));
  EXPECT_EQ(&SystemClock(), &SystemClock());
}

TEST(ClockTest, ManualClockMovesOnlyWhenTold) {
  const Time start = Time::FromUnix(1'700'000'000, 0, 8 * 3600);
  ManualClock clock(start);
  EXPECT_EQ(clock.Now(), start);
  EXPECT_EQ(clock.Now(), start);

  clock.Advance(5min + 1ns);
  EXPECT_EQ(clock.Now().Sub(start), 5min + 1ns);
  EXPECT_EQ(clock.Now().OffsetSeconds(), 8 * 3600);

  clock.Advance(-1h);
  EXPECT_EQ(clock.Now().Sub(start), 5min + 1ns - 1h);

  const Time later = Time::FromUnix(1'800'000'000, 0);
  clock.Set(later);
  EXPECT_EQ(clock.Now(), later);
}

TEST(ClockTest, ManualClockServesAsAClock) {
  ManualClock manual(Time::FromUnix(0, 0));
  const Clock& clock = manual;
  manual.Advance(2s);
  EXPECT_EQ(clock.Now().Unix(), 2);
}

}  // namespace
}  // namespace velmar::base
