#include "internal/base/wait_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace velmar::base {
namespace {

using namespace std::chrono_literals;

TEST(WaitGroupTest, WaitsForEveryGoTask) {
  std::atomic<int> done{0};
  WaitGroup wg;
  for (int i = 0; i < 50; ++i) {
    wg.Go([&, i] {
      std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 7)));
      done.fetch_add(1);
    });
  }
  wg.Wait();
  EXPECT_EQ(done.load(), 50);
  wg.Wait();  // nothing left: returns at once
}

TEST(WaitGroupTest, DestructorWaits) {
  std::atomic<int> done{0};
  {
    WaitGroup wg;
    for (int i = 0; i < 10; ++i) {
      wg.Go([&] {
        std::this_thread::sleep_for(2ms);
        done.fetch_add(1);
      });
    }
  }
  EXPECT_EQ(done.load(), 10);
}

// What a task captured is released before Wait returns: the owner may destroy what those
// captures point at right after.
TEST(WaitGroupTest, TaskCapturesAreReleasedBeforeWaitReturns) {
  for (int round = 0; round < 50; ++round) {
    auto resource = std::make_shared<int>(1);
    std::weak_ptr<int> watch = resource;
    WaitGroup wg;
    wg.Go([r = std::move(resource)] { EXPECT_EQ(*r, 1); });
    wg.Wait();
    EXPECT_TRUE(watch.expired()) << "round " << round;
  }
}

// Set when a task's thread has ended: thread-local objects are destroyed only as the thread exits,
// after the task has returned.
struct ThreadEndMark {
  std::atomic<int>* ended = nullptr;
  ~ThreadEndMark() {
    if (ended == nullptr) return;
    std::this_thread::sleep_for(20ms);
    ended->fetch_add(1);
  }
};
thread_local ThreadEndMark end_mark;

TEST(WaitGroupTest, WaitAndDestructionJoinTheTaskThreads) {
  std::atomic<int> ended{0};
  {
    WaitGroup wg;
    wg.Go([&] { end_mark.ended = &ended; });
    wg.Wait();
    EXPECT_EQ(ended.load(), 1) << "Wait returned before the task's thread ended";
    wg.Go([&] { end_mark.ended = &ended; });
    EXPECT_TRUE(wg.WaitFor(10s));
    EXPECT_EQ(ended.load(), 2) << "WaitFor returned before the task's thread ended";
    wg.Go([&] { end_mark.ended = &ended; });
  }
  EXPECT_EQ(ended.load(), 3) << "the destructor returned before the task's thread ended";
}

TEST(WaitGroupTest, TasksMayStartTasks) {
  std::atomic<int> done{0};
  WaitGroup wg;
  for (int i = 0; i < 20; ++i) {
    wg.Go([&] {
      wg.Go([&] { done.fetch_add(1); });
      done.fetch_add(1);
    });
  }
  wg.Wait();
  EXPECT_EQ(done.load(), 40);
}

TEST(WaitGroupTest, AddDoneAndWaitFor) {
  WaitGroup wg;
  wg.Add(2);
  EXPECT_FALSE(wg.WaitFor(1ms));
  std::jthread worker([&] {
    wg.Done();
    wg.Done();
  });
  wg.Wait();
  EXPECT_TRUE(wg.WaitFor(0ms));
}

}  // namespace
}  // namespace velmar::base
