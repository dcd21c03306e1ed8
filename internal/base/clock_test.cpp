/*
 * Checks the system clock and ManualClock through the Clock interface. Waits that must block run
 * on threads of their own, and most tests hold back with WaitForWaiters until the clock has listed
 * them, then move the clock or cancel the context. Since a move or a cancel takes released waits
 * off the list before it returns, Waiters() can be checked right after it, without sleeping.
 * Bounds are probed 1ns short of the instant and then on it.
 */
#include "internal/base/clock.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/context.h"

namespace velmar::base {
namespace {

using namespace std::chrono_literals;

// The offset is not zero, so that a move which lost it would show in OffsetSeconds().
const Time kStart = Time::FromUnix(1'700'000'000, 0, 8 * 3600);

// A wait on its own thread; the test reads its outcome once it has ended.
template <class Wait>
std::future<Status> Waiting(Wait wait) {
  // With launch::async the wait starts now; a deferred one would start in get(), and
  // WaitForWaiters would never see it. The future's destructor joins the thread, so declare the
  // clock before the future and release the wait before leaving the scope.
  return std::async(std::launch::async, std::move(wait));
}

// Polls without blocking. False may also mean that a released thread has not finished yet, so
// Waiters() is the firmer check that a wait is still blocked.
bool Ended(const std::future<Status>& f) { return f.wait_for(0s) == std::future_status::ready; }

TEST(ClockTest, SystemClockFollowsTheMachine) {
  const Time before = Time::Now();
  const Time now = SystemClock().Now();
  const Time after = Time::Now();
  EXPECT_FALSE(now.Before(before));
  EXPECT_FALSE(now.After(after));
  EXPECT_EQ(&SystemClock(), &SystemClock());

  const auto steady_before = std::chrono::steady_clock::now();
  const Clock::MonotonicTime mono = SystemClock().Monotonic();
  EXPECT_GE(mono, steady_before);
  EXPECT_LE(mono, std::chrono::steady_clock::now());
}

TEST(ClockTest, SystemClockWaitsEndWithTheTimeOrTheContext) {
  const Clock& clock = SystemClock();
  EXPECT_TRUE(clock.WaitFor(Context::Background(), 1ms));
  // The distance to at is negative here, and AddSaturated then leaves the current reading as it
  // is, so the wait loop is not entered.
  EXPECT_TRUE(clock.WaitUntil(Context::Background(), clock.Now().Add(-1h))) << "an instant already passed";
  EXPECT_TRUE(clock.WaitUntil(Context::Background(), clock.Monotonic()));
  const auto start = clock.Monotonic();
  EXPECT_TRUE(clock.WaitFor(Context::Background(), 2ms));
  // WaitFor adds 2ms to a reading taken after start, so the lapse cannot be shorter. No upper
  // bound is checked, as the scheduler may wake the thread late.
  EXPECT_GE(clock.Monotonic() - start, 2ms) << "the time came";

  auto [ctx, cancel] = WithCancel(Context::Background());
  // For ever: only the context ends it.
  auto waited = Waiting([&clock, ctx] { return clock.WaitFor(ctx, Duration::max()); });
  // Needs no handshake: if the cancel comes before the wait has registered, OnDone runs its
  // callback at once on the waiting thread, and the outcome is the same.
  cancel();
  const Status s = waited.get();
  ASSERT_FALSE(s);
  EXPECT_TRUE(Is(s.error(), kCanceled));

  auto [short_ctx, cancel_short] = WithTimeout(Context::Background(), 1ms);
  const Status lapsed = clock.WaitUntil(short_ctx, clock.Now().Add(1h));
  ASSERT_FALSE(lapsed);
  EXPECT_EQ(lapsed.error().Text(), "context deadline exceeded");
}

TEST(ClockTest, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(kStart);
  EXPECT_EQ(clock.Now(), kStart);
  EXPECT_EQ(clock.Now(), kStart);

  clock.Advance(5min + 1ns);
  EXPECT_EQ(clock.Now().Sub(kStart), 5min + 1ns);
  EXPECT_EQ(clock.Now().OffsetSeconds(), 8 * 3600);

  clock.Advance(-1h);
  // The wall time does go back: 55 minutes less 1ns before kStart.
  EXPECT_EQ(clock.Now().Sub(kStart), 5min + 1ns - 1h);

  const Time later = Time::FromUnix(1'800'000'000, 0);
  clock.Set(later);
  EXPECT_EQ(clock.Now(), later);
}

TEST(ClockTest, ManualClockMonotonicReadingMovesOnlyForward) {
  ManualClock clock(kStart);
  const Clock::MonotonicTime start = clock.Monotonic();
  clock.Advance(3s);
  EXPECT_EQ(clock.Monotonic() - start, 3s);
  clock.Set(kStart.Add(-24h));
  EXPECT_EQ(clock.Monotonic() - start, 3s) << "setting the wall time leaves the monotonic reading";
  clock.Advance(-1h);
  EXPECT_EQ(clock.Monotonic() - start, 3s) << "the monotonic reading never goes back";
  // Set replaced the wall time, the earlier 3s included, so the last move counts from kStart -
  // 24h.
  EXPECT_EQ(clock.Now(), kStart.Add(-25h));
}

TEST(ClockTest, ManualClockServesAsAClock) {
  ManualClock manual(Time::FromUnix(0, 0));
  const Clock& clock = manual;
  manual.Advance(2s);
  EXPECT_EQ(clock.Now().Unix(), 2);
}

TEST(ClockTest, AWaitEndsWhenTheClockIsMovedToItsTimeAndNotBefore) {
  ManualClock clock(kStart);
  auto waited = Waiting([&] { return clock.WaitFor(Context::Background(), 5min); });
  // WaitFor reads Monotonic() on its own thread to find its target. If the clock moved before
  // that, the 5 minutes would count from the later reading and the moves below would fall short.
  ASSERT_TRUE(clock.WaitForWaiters(1));

  clock.Advance(5min - 1ns);
  EXPECT_EQ(clock.Waiters(), 1u);
  EXPECT_FALSE(Ended(waited));

  clock.Advance(1ns);
  // ComeDueLocked unlists the wait under the lock, so the count is 0 even if the waiting thread
  // has not woken yet.
  EXPECT_EQ(clock.Waiters(), 0u) << "released before the move returns";
  EXPECT_TRUE(waited.get());
}

TEST(ClockTest, AWaitForAWallInstantEndsWhenTheWallTimeGetsThere) {
  ManualClock clock(kStart);
  auto waited = Waiting([&] { return clock.WaitUntil(Context::Background(), kStart.Add(1h)); });
  auto monotonic = Waiting([&] { return clock.WaitUntil(Context::Background(), clock.Monotonic() + 1h); });
  ASSERT_TRUE(clock.WaitForWaiters(2));

  clock.Set(kStart.Add(1h));
  EXPECT_TRUE(waited.get());
  EXPECT_EQ(clock.Waiters(), 1u) << "setting the wall time leaves a monotonic wait blocked";
  EXPECT_FALSE(Ended(monotonic));

  clock.Advance(1h);
  EXPECT_TRUE(monotonic.get());
}

TEST(ClockTest, AWaitWhoseTimeHasComeReturnsAtOnce) {
  ManualClock clock(kStart);
  // An instant equal to the reading counts as reached. These waits run on the test's own thread,
  // where blocking would hang the test.
  EXPECT_TRUE(clock.WaitUntil(Context::Background(), kStart));
  EXPECT_TRUE(clock.WaitUntil(Context::Background(), clock.Monotonic()));
  EXPECT_TRUE(clock.WaitFor(Context::Background(), 0s));
  EXPECT_TRUE(clock.WaitFor(Context::Background(), -1s));
  EXPECT_EQ(clock.Waiters(), 0u);
}

TEST(ClockTest, TheContextEndingEndsTheWait) {
  ManualClock clock(kStart);
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto waited = Waiting([&clock, ctx] { return clock.WaitFor(ctx, 1h); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  cancel();
  // The context's callback unlists the wait on the thread that cancels.
  EXPECT_EQ(clock.Waiters(), 0u) << "released before the cancel returns";
  const Status s = waited.get();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "context canceled");

  // A context that has ended already: no wait at all.
  const Status at_once = clock.WaitFor(ctx, 1h);
  ASSERT_FALSE(at_once);
  EXPECT_TRUE(Is(at_once.error(), kCanceled));
  EXPECT_EQ(clock.Waiters(), 0u);
}

TEST(ClockTest, ADeadlineOnTheSameClockEndsTheWaitWhenTheClockReachesIt) {
  ManualClock clock(kStart);
  auto [ctx, cancel] = WithTimeout(Context::Background(), 10min, clock);
  auto waited = Waiting([&clock, ctx] { return clock.WaitFor(ctx, 1h); });
  // Deadlines are not among the Waiters(), so the one counted here is the wait itself.
  ASSERT_TRUE(clock.WaitForWaiters(1));

  clock.Advance(10min - 1ns);
  EXPECT_FALSE(Ended(waited));
  // Advance fires the deadline after letting go of the clock's lock, which the context's callback
  // needs in order to unlist the wait.
  clock.Advance(1ns);
  EXPECT_EQ(clock.Waiters(), 0u);
  const Status s = waited.get();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "context deadline exceeded");
}

TEST(ClockTest, AMoveReleasesEveryWaitWhoseTimeHasComeAndOnlyThose) {
  ManualClock clock(kStart);
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto first = Waiting([&clock, ctx] { return clock.WaitFor(ctx, 1min); });
  auto second = Waiting([&clock, ctx] { return clock.WaitFor(ctx, 2min); });
  auto third = Waiting([&clock, ctx] { return clock.WaitFor(ctx, 3min); });
  auto fourth = Waiting([&clock, ctx] { return clock.WaitFor(ctx, 3min); });
  ASSERT_TRUE(clock.WaitForWaiters(4));

  // Reaches the targets at 1 and 2 minutes; the two at 3 minutes stay listed until the shared
  // context is cancelled.
  clock.Advance(2min);
  EXPECT_EQ(clock.Waiters(), 2u);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_FALSE(Ended(third));
  EXPECT_FALSE(Ended(fourth));

  cancel();
  EXPECT_EQ(clock.Waiters(), 0u);
  EXPECT_TRUE(Is(third.get().error(), kCanceled));
  EXPECT_TRUE(Is(fourth.get().error(), kCanceled));
}

TEST(ClockTest, SystemClockRunsACallbackOnAThreadOfItsOwn) {
  std::promise<std::thread::id> ran;
  const Clock::Timer timer = SystemClock().AfterFunc(1ms, [&ran] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
  // The entry leaves the queue before its callback starts, so Stop finds nothing to disarm.
  EXPECT_FALSE(timer.Stop()) << "it has run";

  auto held = std::make_shared<int>(1);
  const std::weak_ptr<int> watch = held;
  // The move makes the callback the sole owner, so watch expires exactly when the callback is
  // destroyed.
  const Clock::Timer stopped = SystemClock().AfterFunc(1h, [held = std::move(held)] {});
  EXPECT_TRUE(stopped.Stop());
  EXPECT_TRUE(watch.expired()) << "a stopped callback is dropped with what it holds";
  EXPECT_FALSE(stopped.Stop());
  EXPECT_FALSE(Clock::Timer().Stop());
}

TEST(ClockTest, ManualClockRunsCallbacksOnTheMoveThatReachesThemSoonestFirst) {
  ManualClock clock(kStart);
  std::vector<std::string> ran;
  (void)clock.AfterFunc(2min, [&] { ran.push_back("two"); });
  (void)clock.AfterFunc(1min, [&] { ran.push_back("one"); });
  const Clock::Timer stopped = clock.AfterFunc(1min, [&] { ran.push_back("stopped"); });
  (void)clock.AfterFunc(3min, [&] { ran.push_back("three"); });
  EXPECT_EQ(clock.Waiters(), 4u) << "armed callbacks count as waiters";
  EXPECT_TRUE(stopped.Stop());
  EXPECT_EQ(clock.Waiters(), 3u);

  clock.Advance(1min - 1ns);
  EXPECT_TRUE(ran.empty());
  clock.Set(kStart.Add(1h));
  EXPECT_TRUE(ran.empty()) << "callbacks go by the monotonic reading";
  // The monotonic reading is now 3min - 1ns: past "one" and "two", 1ns short of "three". "two" was
  // armed first, so the order shows that time decides.
  clock.Advance(2min);
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(clock.Waiters(), 1u);

  const Clock::Timer now = clock.AfterFunc(0s, [&] { ran.push_back("now"); });
  EXPECT_EQ(ran.size(), 2u) << "even a callback due at once waits for a move";
  clock.Advance(0s);
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "two", "now"}));
  EXPECT_FALSE(now.Stop()) << "it has run";
}

TEST(ClockTest, ACallbackMayArmAnotherOnItsClock) {
  ManualClock clock(kStart);
  int runs = 0;
  std::function<void()> again = [&] {
    // Arming takes the clock's lock, which works here because a move runs its callbacks after
    // releasing it. AfterFunc gets a copy of again, while the copy still refers to the original,
    // which must outlive the runs.
    if (++runs < 3) (void)clock.AfterFunc(1s, again);
  };
  (void)clock.AfterFunc(1s, again);
  clock.Advance(1s);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(clock.Waiters(), 1u);
  // The second run was due at 2s but happens with the reading already at 11s, so the third is
  // armed for 12s and waits for the next move.
  clock.Advance(10s);
  EXPECT_EQ(runs, 2) << "one move runs what was due when it was made";
  clock.Advance(1s);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(clock.Waiters(), 0u);
}

TEST(ClockTest, DestroyingAManualClockDropsItsArmedCallbacks) {
  auto held = std::make_shared<int>(1);
  const std::weak_ptr<int> watch = held;
  {
    ManualClock clock(kStart);
    (void)clock.AfterFunc(1h, [held = std::move(held)] {});
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(ClockTest, WaitForWaitersGivesUpWhenNobodyWaits) {
  ManualClock clock(kStart);
  // Patience is measured on the machine's clock, so this ends although the manual clock stands
  // still.
  EXPECT_FALSE(clock.WaitForWaiters(1, 1ms));
}

TEST(ClockTest, SettingTheWallTimeEndsTheContextsWhoseDeadlineItReaches) {
  ManualClock clock(kStart);
  auto [soon, cancel_soon] = WithTimeout(Context::Background(), 1min, clock);
  auto [late, cancel_late] = WithTimeout(Context::Background(), 1h, clock);
  auto [dropped, cancel_dropped] = WithTimeout(Context::Background(), 1min, clock);
  cancel_dropped();
  // Deadlines go by the wall reading, so Set is enough to fire them: 30 minutes is past soon's
  // deadline and short of late's.
  clock.Set(kStart.Add(30min));
  EXPECT_TRUE(Is(*soon.Err(), kDeadlineExceeded));
  EXPECT_FALSE(late.Done());
  EXPECT_TRUE(Is(*dropped.Err(), kCanceled)) << "a context cancelled first keeps its error";
}

}  // namespace
}  // namespace velmar::base
