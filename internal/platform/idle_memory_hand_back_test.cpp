#include "internal/platform/idle_memory_hand_back.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace velmar::platform {
namespace {

using namespace std::chrono_literals;

// One call on the object, or a move of its clock.
struct Step {
  enum Kind { kBusy, kIdle, kAdvance } kind;
  base::Duration by = {};
};

TEST(IdleMemoryHandBack, GivesMemoryBackOnlyAfterAWholeQuietPeriod) {
  constexpr base::Duration kQuiet = 250ms;
  const struct {
    std::string name;
    std::vector<Step> steps;
    int hand_backs;
  } cases[] = {
      {"never idle", {{Step::kBusy}, {Step::kAdvance, 1s}}, 0},
      {"idle for the whole period", {{Step::kIdle}, {Step::kAdvance, kQuiet}}, 1},
      {"idle for less", {{Step::kIdle}, {Step::kAdvance, kQuiet - 1ms}}, 0},
      {"busy again within the period",
       {{Step::kIdle}, {Step::kAdvance, kQuiet - 1ms}, {Step::kBusy}, {Step::kAdvance, 1s}}, 0},
      {"a later idle starts the period again",
       {{Step::kIdle}, {Step::kAdvance, kQuiet - 1ms}, {Step::kIdle}, {Step::kAdvance, 1ms}}, 0},
      {"once per quiet period",
       {{Step::kIdle}, {Step::kAdvance, kQuiet}, {Step::kAdvance, 1s}, {Step::kBusy}, {Step::kIdle},
        {Step::kAdvance, kQuiet}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ManualClock clock(base::Time::FromUnix(1740787200, 0));
    std::atomic<int> hand_backs = 0;
    IdleMemoryHandBack memory(clock, kQuiet, [&] { ++hand_backs; });
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kBusy:
          memory.Busy();
          break;
        case Step::kIdle:
          memory.Idle();
          break;
        case Step::kAdvance:
          clock.Advance(step.by);
          break;
      }
    }
    EXPECT_EQ(hand_backs.load(), c.hand_backs);
  }
}

TEST(IdleMemoryHandBack, GoingAwayCallsOffTheHandBack) {
  base::ManualClock clock(base::Time::FromUnix(1740787200, 0));
  std::atomic<int> hand_backs = 0;
  {
    IdleMemoryHandBack memory(clock, 250ms, [&] { ++hand_backs; });
    memory.Idle();
  }
  clock.Advance(1s);
  EXPECT_EQ(hand_backs.load(), 0);
  EXPECT_EQ(clock.Waiters(), 0u);
}

}  // namespace
}  // namespace velmar::platform
