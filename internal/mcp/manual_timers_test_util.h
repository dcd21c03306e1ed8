// ManualTimers: Timers that run nothing by themselves; a test looks at what is armed and fires it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/mcp/timers.h"

namespace velmar::mcp {

class ManualTimers final : public Timers {
 public:
  ManualTimers() = default;
  // What is still armed goes now: it may hold what holds a handle of ours.
  ~ManualTimers() override { TakeArmed(); }
  ManualTimers(const ManualTimers&) = delete;
  ManualTimers& operator=(const ManualTimers&) = delete;

  std::shared_ptr<TimerHandle> AfterFunc(std::chrono::nanoseconds delay, std::function<void()> fn) override {
    std::lock_guard lock(state_->mu);
    const uint64_t id = ++state_->last_id;
    state_->armed.emplace(id, Entry{delay, std::move(fn)});
    return std::make_shared<Handle>(state_, id);
  }

  std::vector<std::chrono::nanoseconds> ArmedDelays() const {
    std::lock_guard lock(state_->mu);
    std::vector<std::chrono::nanoseconds> out;
    for (const auto& [id, entry] : state_->armed) out.push_back(entry.delay);
    return out;
  }

  // Removes what is armed and hands it over, in the order it was armed.
  std::vector<std::function<void()>> TakeArmed() {
    std::lock_guard lock(state_->mu);
    std::vector<std::function<void()>> out;
    for (auto& [id, entry] : state_->armed) out.push_back(std::move(entry.fn));
    state_->armed.clear();
    return out;
  }

  // Runs what is armed now, as if its time had come.
  void FireAll() {
    for (auto& fn : TakeArmed()) fn();
  }

 private:
  struct Entry {
    std::chrono::nanoseconds delay;
    std::function<void()> fn;
  };
  struct State {
    mutable std::mutex mu;
    std::map<uint64_t, Entry> armed;
    uint64_t last_id = 0;
  };
  class Handle final : public TimerHandle {
   public:
    Handle(std::shared_ptr<State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
    void Stop() override {
      std::function<void()> dropped;
      std::lock_guard lock(state_->mu);
      if (auto it = state_->armed.find(id_); it != state_->armed.end()) {
        dropped = std::move(it->second.fn);
        state_->armed.erase(it);
      }
    }

   private:
    std::shared_ptr<State> state_;
    uint64_t id_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmar::mcp
