#include "internal/mcp/timers.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace velmar::mcp {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// One thread watches the deadlines; each callback that comes due gets a thread of its own, so a
// slow one (a server that takes its time to exit) never holds back the others. The set lives as
// long as the process, so those threads need no one to join them.
class SystemTimerSet final : public Timers {
 public:
  SystemTimerSet() : watcher_([this] { Watch(); }) {}

  std::shared_ptr<TimerHandle> AfterFunc(std::chrono::nanoseconds delay, std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    const uint64_t id = ++last_id_;
    const SteadyTime due = std::chrono::steady_clock::now() + delay;
    armed_.emplace(id, Armed{due, std::move(fn)});
    wake_.notify_all();
    return std::make_shared<Handle>(this, id);
  }

 private:
  struct Armed {
    SteadyTime due;
    std::function<void()> fn;
  };

  class Handle final : public TimerHandle {
   public:
    Handle(SystemTimerSet* set, uint64_t id) : set_(set), id_(id) {}
    void Stop() override { set_->Disarm(id_); }

   private:
    SystemTimerSet* set_;
    uint64_t id_;
  };

  void Disarm(uint64_t id) {
    std::function<void()> dropped;  // released outside the lock: it may own what takes locks
    std::lock_guard lock(mu_);
    if (auto it = armed_.find(id); it != armed_.end()) {
      dropped = std::move(it->second.fn);
      armed_.erase(it);
    }
  }

  [[noreturn]] void Watch() {
    std::unique_lock lock(mu_);
    for (;;) {
      auto next = armed_.end();
      for (auto it = armed_.begin(); it != armed_.end(); ++it) {
        if (next == armed_.end() || it->second.due < next->second.due) next = it;
      }
      if (next == armed_.end()) {
        wake_.wait(lock);
        continue;
      }
      if (const SteadyTime due = next->second.due; std::chrono::steady_clock::now() < due) {
        wake_.wait_until(lock, due);  // a copy: the entry may go while this waits
        continue;
      }
      std::function<void()> fn = std::move(next->second.fn);
      armed_.erase(next);
      std::thread(std::move(fn)).detach();
    }
  }

  std::mutex mu_;  // guards armed_ and last_id_
  std::condition_variable wake_;
  std::map<uint64_t, Armed> armed_;
  uint64_t last_id_ = 0;
  std::jthread watcher_;
};

}  // namespace

Timers& SystemTimers() {
  static Timers* timers = new SystemTimerSet();
  return *timers;
}

}  // namespace velmar::mcp
