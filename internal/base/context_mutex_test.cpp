/*
 * Checks that ContextMutex admits one holder at a time and that a waiter leaves with its context's
 * error when that context ends. The first tests drive one waiter through a future, whose time-out
 * shows that it is still blocked; the last two let threads compete and check the totals. TryLock
 * serves as the probe for whether the lock is held, and a probe that succeeds takes the lock, so
 * an Unlock follows it.
 */
#include "internal/base/context_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace velmar::base {
namespace {

using namespace std::chrono_literals;

TEST(ContextMutexTest, OneHolderAtATime) {
  ContextMutex mu;
  ASSERT_TRUE(mu.Lock(Context::Background()));
  EXPECT_FALSE(mu.TryLock());

  // Lock must run on another thread: the mutex is not recursive, so a second Lock here would wait
  // for this thread itself.
  auto second = std::async(std::launch::async, [&] { return mu.Lock(Context::Background()); });
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
  mu.Unlock();
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(second.get());
  // The lock now belongs to the finished task's call; ownership is not tied to a thread, so this
  // thread can unlock it below.
  EXPECT_FALSE(mu.TryLock());
  mu.Unlock();
  EXPECT_TRUE(mu.TryLock());
  mu.Unlock();
}

TEST(ContextMutexTest, AWaiterGivesUpWhenItsContextEnds) {
  ContextMutex mu;
  ASSERT_TRUE(mu.Lock(Context::Background()));

  auto [ctx, cancel] = WithCancel(Context::Background());
  auto waiter = std::async(std::launch::async, [&, ctx = ctx] { return mu.Lock(ctx); });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  // Ending the context runs the callback Lock registered, which notifies the waiter; held_ is
  // still true, so Lock returns the context's error.
  cancel();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  auto got = waiter.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kCanceled));

  // The holder still holds it; the one who gave up took nothing.
  EXPECT_FALSE(mu.TryLock());
  mu.Unlock();
  EXPECT_TRUE(mu.Lock(Context::Background()));
  mu.Unlock();
}

TEST(ContextMutexTest, AnEndedContextNeverTakesTheLock) {
  ContextMutex mu;
  auto [cancelled, cancel] = WithCancel(Context::Background());
  cancel();
  // Lock asks for the context's error before it tries the lock, so even a free lock is refused.
  auto got = mu.Lock(cancelled);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kCanceled));
  EXPECT_TRUE(mu.TryLock());  // a free lock stays free
  mu.Unlock();

  // With a zero time-out the deadline is not after the current time, so WithDeadline ends the
  // context before returning it.
  auto [expired, cancel_expired] = WithTimeout(Context::Background(), 0ns);
  auto late = mu.Lock(expired);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(kDeadlineExceeded));
  cancel_expired();
}

TEST(ContextMutexTest, TheGuardReleases) {
  ContextMutex mu;
  {
    ASSERT_TRUE(mu.Lock(Context::Background()));
    // The guard only releases: its constructor does not lock, so Lock must have succeeded first.
    ContextMutexGuard guard(mu);
    EXPECT_FALSE(mu.TryLock());
  }
  EXPECT_TRUE(mu.TryLock());
  mu.Unlock();
}

TEST(ContextMutexTest, ManyThreadsExcludeEachOther) {
  ContextMutex mu;
  int inside = 0;
  int max_inside = 0;
  int total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(mu.Lock(Context::Background()));
        ContextMutexGuard guard(mu);
        // The plain ints are guarded by mu alone. A second thread inside at the same moment could
        // raise the maximum to 2.
        max_inside = std::max(max_inside, ++inside);
        ++total;
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(max_inside, 1);
  EXPECT_EQ(total, 1600);
}

// Waiters that give up among waiters that do not: the lock is never lost, and every patient waiter
// gets it in the end.
TEST(ContextMutexTest, GivingUpNeverStrandsTheOthers) {
  ContextMutex mu;
  std::atomic<int> taken{0};
  std::atomic<int> gave_up{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(mu.Lock(Context::Background()));
        ++taken;
        mu.Unlock();
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        auto [ctx, cancel] = WithCancel(Context::Background());
        // Cancelling from another thread races with Lock, so either outcome is valid in a round;
        // the counts below accept both.
        std::thread canceller([cancel = cancel] { cancel(); });
        if (mu.Lock(ctx)) {
          ++taken;
          mu.Unlock();
        } else {
          ++gave_up;
        }
        canceller.join();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Every round ends in one of the two counters: 8 threads times 300 rounds is 2400. The 4 patient
  // threads cannot give up, so at least 1200 rounds took the lock.
  EXPECT_EQ(taken + gave_up, 2400);
  EXPECT_GE(taken, 1200);
  EXPECT_TRUE(mu.TryLock());
  mu.Unlock();
}

}  // namespace
}  // namespace velmar::base
