// WaitGroup: waits for a set of tasks to finish, and Go() to start one tracked task.
//
// The owner that starts tasks with Go() calls Wait() before anything those tasks use is destroyed.
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmar::base {

class WaitGroup {
 public:
  WaitGroup() = default;
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;
  ~WaitGroup() { Wait(); }

  void Add(int n = 1) {
    std::lock_guard lock(mu_);
    count_ += n;
    if (count_ <= 0) cv_.notify_all();
  }
  void Done() { Add(-1); }

  // Runs fn on a new detached thread counted by this group.
  void Go(std::function<void()> fn) {
    Add(1);
    std::thread([this, fn = std::move(fn)]() mutable {
      fn();
      // Release what the task captured before Wait can return: the owner may destroy what those
      // captures refer to as soon as it does.
      fn = nullptr;
      Done();
    }).detach();
  }

  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return count_ <= 0; });
  }

  // False when the tasks were still running after d.
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mu_;  // guards count_
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace velmar::base
