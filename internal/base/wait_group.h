// WaitGroup: waits for a set of tasks to finish, and Go() to start one tracked task.
//
// Go() runs each task on a thread the group owns and joins: Wait() (and the destructor) return only
// once every task started by Go() has returned, released what it captured and ended its thread, so
// nothing of a task outlives the group. Threads of tasks that have finished are joined by the next
// Go() or Wait(), so a long-lived group does not gather ended threads.
//
// The owner that starts tasks with Go() calls Wait() before anything those tasks use is destroyed.
// A task must not call Wait() on its own group.
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

  // Runs fn on a new thread counted by this group.
  void Go(std::function<void()> fn) {
    std::vector<std::jthread> ended;
    {
      std::lock_guard lock(mu_);
      const uint64_t id = ++next_id_;
      // The task cannot finish before it is registered: Finish waits for mu_.
      running_.emplace(id, std::jthread([this, id, fn = std::move(fn)]() mutable {
                         fn();
                         // Release what the task captured before Wait can return: the owner may
                         // destroy what those captures refer to as soon as it does.
                         fn = nullptr;
                         Finish(id);
                       }));
      ++count_;
      ended.swap(ended_);
    }
    for (auto& t : ended) t.join();
  }

  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return count_ <= 0; });
    JoinEnded(lock);
  }

  // False when the tasks were still running after d.
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, d, [this] { return count_ <= 0; })) return false;
    JoinEnded(lock);
    return true;
  }

 private:
  void Finish(uint64_t id) {
    std::lock_guard lock(mu_);
    auto it = running_.find(id);
    ended_.push_back(std::move(it->second));
    running_.erase(it);
    if (--count_ <= 0) cv_.notify_all();
  }

  // Joins the threads of finished tasks outside the lock: they may still need it to get out.
  void JoinEnded(std::unique_lock<std::mutex>& lock) {
    std::vector<std::jthread> ended;
    ended.swap(ended_);
    lock.unlock();
    for (auto& t : ended) t.join();
  }

  std::mutex mu_;  // guards everything below
  std::condition_variable cv_;
  int count_ = 0;
  uint64_t next_id_ = 0;
  std::map<uint64_t, std::jthread> running_;  // threads of tasks that have not finished
  std::vector<std::jthread> ended_;           // threads of finished tasks, not yet joined
};

}  // namespace velmar::base
