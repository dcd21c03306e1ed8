#include "internal/store/writer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace velmar::store {
namespace {

TEST(WriterQueueTest, JobsOfManyThreadsRunOneAtATimeAndAllRun) {
  WriterQueue queue;
  constexpr int kThreads = 8;
  constexpr int kJobs = 300;
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;
  int ran = 0;  // only ever touched by a running job
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kJobs; ++i) {
        auto job = [&] {
          if (inside.fetch_add(1) != 0) overlapped = true;
          ++ran;
          inside.fetch_sub(1);
        };
        ASSERT_TRUE(queue.Run(base::Context::Background(), job));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(ran, kThreads * kJobs);
}

TEST(WriterQueueTest, AQueuedJobWhoseContextEndsNeverRuns) {
  WriterQueue queue;
  std::promise<void> inside;
  std::promise<void> finish;
  auto holder = std::async(std::launch::async, [&] {
    auto hold = [&] {
      inside.set_value();
      finish.get_future().wait();
    };
    return queue.Run(base::Context::Background(), hold);
  });
  inside.get_future().wait();

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  bool cancelled_ran = false;
  auto waiter = std::async(std::launch::async, [&, ctx = ctx] {
    auto job = [&] { cancelled_ran = true; };
    return queue.Run(ctx, job);
  });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  cancel();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto got = waiter.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), base::kCanceled));

  finish.set_value();
  ASSERT_TRUE(holder.get());
  bool later_ran = false;
  auto later = [&] { later_ran = true; };
  ASSERT_TRUE(queue.Run(base::Context::Background(), later));
  EXPECT_TRUE(later_ran);
  EXPECT_FALSE(cancelled_ran);
}

TEST(WriterQueueTest, AnEndedContextRunsNothing) {
  WriterQueue queue;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  bool ran = false;
  auto job = [&] { ran = true; };
  auto got = queue.Run(ctx, job);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "context canceled");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velmar::store
