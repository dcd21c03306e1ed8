// The fake servers' step player: bytes in order, what was written pushed out before each wait, a
// stall held until released or until its request's context ends, and the play cut short by a drop
// or a failed write.
#include "tests/support/scripted_steps.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace velmar::testsupport {
namespace {

using namespace std::chrono_literals;
using Kind = ScriptedStep::Kind;

ScriptedStep Bytes(std::string b) { return {Kind::kBytes, std::move(b), {}}; }
ScriptedStep Pause() { return {Kind::kPause, "", 1ms}; }
ScriptedStep Stall() { return {Kind::kStall, "", {}}; }
ScriptedStep Drop() { return {Kind::kDrop, "", {}}; }

// An output that records what the player did with it, in order.
struct Recorder {
  std::vector<std::string> log;
  bool accept = true;
  std::promise<void> flushed;
  bool signalled = false;

  StepOutput Output() {
    return {.write =
                [this](std::string_view bytes) {
                  log.push_back("write " + std::string(bytes));
                  return accept;
                },
            .flush =
                [this] {
                  log.push_back("flush");
                  if (!signalled) flushed.set_value();
                  signalled = true;
                }};
  }
};

TEST(PlayStepsTest, WritesInOrderAndFlushesBeforeEachWait) {
  Stalls stalls;
  stalls.Release();
  Recorder out;
  const StepsEnd end = PlaySteps({Bytes("a"), Pause(), Bytes("b"), Stall(), Bytes("c")},
                                 base::Context::Background(), stalls, out.Output());
  EXPECT_EQ(end, StepsEnd::kPlayed);
  EXPECT_EQ(out.log, (std::vector<std::string>{"write a", "flush", "write b", "flush", "write c"}));
}

TEST(PlayStepsTest, WritesAtOnceWithoutAFlush) {
  Stalls stalls;
  stalls.Release();
  std::vector<std::string> written;
  const StepsEnd end = PlaySteps({Bytes("a"), Stall(), Bytes("b")}, base::Context::Background(), stalls,
                                 {.write = [&](std::string_view b) {
                                   written.emplace_back(b);
                                   return true;
                                 }});
  EXPECT_EQ(end, StepsEnd::kPlayed);
  EXPECT_EQ(written, (std::vector<std::string>{"a", "b"}));
}

TEST(PlayStepsTest, ADropEndsThePlayThere) {
  Stalls stalls;
  Recorder out;
  EXPECT_EQ(PlaySteps({Bytes("a"), Drop(), Bytes("b")}, base::Context::Background(), stalls, out.Output()),
            StepsEnd::kDropped);
  EXPECT_EQ(out.log, (std::vector<std::string>{"write a"}));
}

TEST(PlayStepsTest, AFailedWriteStopsThePlay) {
  Stalls stalls;
  Recorder out;
  out.accept = false;
  EXPECT_EQ(PlaySteps({Bytes("a"), Bytes("b")}, base::Context::Background(), stalls, out.Output()),
            StepsEnd::kStopped);
  EXPECT_EQ(out.log, (std::vector<std::string>{"write a"}));
}

TEST(PlayStepsTest, AStallHoldsUntilReleased) {
  Stalls stalls;
  Recorder out;
  std::future<void> flushed = out.flushed.get_future();
  StepsEnd end = StepsEnd::kStopped;
  std::thread player([&] {
    end = PlaySteps({Stall(), Bytes("after")}, base::Context::Background(), stalls, out.Output());
  });
  flushed.wait();  // the player has reached the stall
  stalls.Release();
  player.join();
  EXPECT_EQ(end, StepsEnd::kPlayed);
  EXPECT_EQ(out.log, (std::vector<std::string>{"flush", "write after"}));
  EXPECT_FALSE(stalls.WaitForAbandoned(1, 0ms)) << "a released stall was not given up by its client";
}

TEST(PlayStepsTest, AStallWhoseContextEndsStopsThePlayAndCountsAsAbandoned) {
  Stalls stalls;
  Recorder out;
  std::future<void> flushed = out.flushed.get_future();
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  StepsEnd end = StepsEnd::kPlayed;
  std::thread player([&, ctx = ctx] {
    end = PlaySteps({Stall(), Bytes("after")}, ctx, stalls, out.Output());
  });
  flushed.wait();
  cancel();
  player.join();
  EXPECT_EQ(end, StepsEnd::kStopped);
  EXPECT_EQ(out.log, (std::vector<std::string>{"flush"}));
  EXPECT_TRUE(stalls.WaitForAbandoned(1, 0ms));
}

TEST(StallsTest, AReleaseLetsLaterHoldsPass) {
  Stalls stalls;
  stalls.Release();
  EXPECT_TRUE(stalls.Hold(base::Context::Background()));
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  EXPECT_FALSE(stalls.Hold(ctx)) << "an ended context stops the answer even after a release";
}

}  // namespace
}  // namespace velmar::testsupport
