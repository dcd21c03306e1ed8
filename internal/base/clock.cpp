#include "internal/base/clock.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <variant>

#include "internal/base/context.h"

namespace velmar::base {
namespace {

using SteadyTime = Clock::MonotonicTime;

// Sleeps are cut into pieces of at most this, so that an instant far away (or the end of time)
// never overflows the condition variable's arithmetic.
constexpr Duration kLongestSleep = std::chrono::hours(24);

SteadyTime AddSaturated(SteadyTime t, Duration d) {
  if (d <= Duration::zero()) return t;
  if (d >= SteadyTime::max() - t) return SteadyTime::max();
  return t + std::chrono::duration_cast<SteadyTime::duration>(d);
}

// The wall time without looking up the local offset, which takes a process-wide lock: deadlines
// and waits compare instants only.
Time WallInstant() { return Time::FromSys(std::chrono::system_clock::now()); }

// One process-wide thread that fires the deadlines and timers of the system clock, on the
// monotonic clock. What it fires must be quick: it holds back everything due after it.
// Deliberately never destroyed: contexts may still be armed while static destructors run at exit.
class DeadlineThread {
 public:
  static DeadlineThread& Get() {
    static DeadlineThread* thread = new DeadlineThread();
    return *thread;
  }

  uint64_t Arm(SteadyTime at, std::function<void()> fire) {
    std::lock_guard lock(mu_);
    const uint64_t id = ++last_id_;
    queue_.emplace(std::pair{at, id}, std::move(fire));
    due_.emplace(id, at);
    if (!started_) {
      started_ = true;
      // Runs for the life of the process on this object, which is never destroyed: there is no
      // owner to join it, and nothing it uses can go before it.
      std::thread([this] { Loop(); }).detach();
    }
    cv_.notify_one();
    return id;
  }

  // True when the entry was still armed.
  bool Disarm(uint64_t id) {
    std::function<void()> dropped;  // released outside the lock: it may own what takes locks
    std::lock_guard lock(mu_);
    auto it = due_.find(id);
    if (it == due_.end()) return false;
    auto entry = queue_.find(std::pair{it->second, id});
    dropped = std::move(entry->second);
    queue_.erase(entry);
    due_.erase(it);
    return true;
  }

 private:
  [[noreturn]] void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      // A copy: Disarm may erase the entry while this thread waits.
      const SteadyTime at = first->first.first;
      if (const SteadyTime now = std::chrono::steady_clock::now(); now < at) {
        cv_.wait_until(lock, std::min(at, AddSaturated(now, kLongestSleep)));
        continue;
      }
      std::function<void()> fire = std::move(first->second);
      due_.erase(first->first.second);
      queue_.erase(first);
      lock.unlock();
      fire();
      fire = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;  // guards every member below
  std::condition_variable cv_;
  std::map<std::pair<SteadyTime, uint64_t>, std::function<void()>> queue_;
  std::map<uint64_t, SteadyTime> due_;
  uint64_t last_id_ = 0;
  bool started_ = false;
};

class MachineClock final : public Clock {
 public:
  Time Now() const override { return Time::Now(); }
  MonotonicTime Monotonic() const override { return std::chrono::steady_clock::now(); }

  Status WaitUntil(const Context& ctx, Time at) const override {
    return WaitUntil(ctx, AddSaturated(std::chrono::steady_clock::now(), at.Sub(WallInstant())));
  }

  Status WaitUntil(const Context& ctx, MonotonicTime at) const override {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    Context::Registration woken = ctx.OnDone([&] {
      std::lock_guard lock(mu);
      ended = true;
      cv.notify_all();
    });
    {
      std::unique_lock lock(mu);
      for (SteadyTime now = std::chrono::steady_clock::now(); !ended && now < at;
           now = std::chrono::steady_clock::now()) {
        cv.wait_until(lock, std::min(at, AddSaturated(now, kLongestSleep)));
      }
      if (!ended) return Ok();
    }
    return Fail(*ctx.Err());
  }

  Timer AfterFunc(Duration delay, std::function<void()> fn) const override {
    const SteadyTime at = AddSaturated(std::chrono::steady_clock::now(), delay);
    // Moved on to its thread: what fn holds is never dropped on the deadline thread. Detached, as
    // AfterFunc promises no thread of the caller's waits for it: fn owns what it holds, and what
    // it borrows its caller keeps alive until it has run (or Stop kept it from running).
    return MakeTimer(
        DeadlineThread::Get().Arm(at, [fn = std::move(fn)]() mutable { std::thread(std::move(fn)).detach(); }));
  }

 private:
  uint64_t ArmDeadline(Time at, std::function<void()> fire) const override {
    return DeadlineThread::Get().Arm(AddSaturated(std::chrono::steady_clock::now(), at.Sub(WallInstant())),
                                     std::move(fire));
  }
  void DisarmDeadline(uint64_t id) const override {
    if (id != 0) DeadlineThread::Get().Disarm(id);
  }
  bool StopTimer(uint64_t id) const override { return DeadlineThread::Get().Disarm(id); }
};

}  // namespace

Status Clock::WaitFor(const Context& ctx, Duration d) const { return WaitUntil(ctx, AddSaturated(Monotonic(), d)); }

const Clock& SystemClock() {
  static const MachineClock* clock = new MachineClock();
  return *clock;
}

// One blocked wait, on the waiting thread's stack while it is listed in waiters_.
struct ManualClock::Waiter {
  std::variant<Time, MonotonicTime> at;
  bool woken = false;  // its instant came
  bool ended = false;  // its context ended first
};

ManualClock::~ManualClock() {
  std::map<uint64_t, Armed> timers;  // dropped outside the lock: what they hold may stop them
  std::map<uint64_t, Deadline> deadlines;
  std::lock_guard lock(mu_);
  timers.swap(timers_);
  deadlines.swap(deadlines_);
}

Time ManualClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

Clock::MonotonicTime ManualClock::Monotonic() const {
  std::lock_guard lock(mu_);
  return monotonic_;
}

Status ManualClock::WaitUntil(const Context& ctx, Time at) const {
  Waiter waiter{.at = at};
  return Block(ctx, waiter);
}

Status ManualClock::WaitUntil(const Context& ctx, MonotonicTime at) const {
  Waiter waiter{.at = at};
  return Block(ctx, waiter);
}

Status ManualClock::Block(const Context& ctx, Waiter& waiter) const {
  // Registered before the waiter is listed, and without mu_ held: it runs at once on this thread
  // when ctx has ended already.
  Context::Registration woken = ctx.OnDone([this, &waiter] {
    std::lock_guard lock(mu_);
    if (waiter.woken) return;
    waiter.ended = true;
    std::erase(waiters_, &waiter);
    changed_.notify_all();
  });
  {
    std::unique_lock lock(mu_);
    if (!waiter.ended && !ReachedLocked(waiter)) {
      waiters_.push_back(&waiter);
      changed_.notify_all();
      changed_.wait(lock, [&] { return waiter.woken || waiter.ended; });
    }
    if (!waiter.ended) return Ok();
  }
  return Fail(*ctx.Err());
}

bool ManualClock::ReachedLocked(const Waiter& waiter) const {
  if (const Time* at = std::get_if<Time>(&waiter.at)) return !now_.Before(*at);
  return monotonic_ >= std::get<MonotonicTime>(waiter.at);
}

std::vector<std::function<void()>> ManualClock::ComeDueLocked() {
  std::erase_if(waiters_, [this](Waiter* w) {
    if (!ReachedLocked(*w)) return false;
    w->woken = true;
    return true;
  });
  changed_.notify_all();
  std::vector<std::function<void()>> due;
  for (auto it = deadlines_.begin(); it != deadlines_.end();) {
    if (now_.Before(it->second.at)) {
      ++it;
      continue;
    }
    due.push_back(std::move(it->second.fire));
    it = deadlines_.erase(it);
  }
  std::vector<std::pair<uint64_t, Armed>> come;
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (monotonic_ < it->second.at) {
      ++it;
      continue;
    }
    come.emplace_back(it->first, std::move(it->second));
    it = timers_.erase(it);
  }
  // By time, then in the order they were armed.
  std::ranges::sort(come, {}, [](const auto& entry) { return std::pair{entry.second.at, entry.first}; });
  for (auto& [id, armed] : come) due.push_back(std::move(armed.fn));
  return due;
}

void ManualClock::Set(Time t) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mu_);
    now_ = t;
    due = ComeDueLocked();
  }
  for (auto& fire : due) fire();
}

void ManualClock::Advance(Duration d) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mu_);
    now_ = now_.Add(d);
    monotonic_ = AddSaturated(monotonic_, d);
    due = ComeDueLocked();
  }
  for (auto& fire : due) fire();
}

size_t ManualClock::Waiters() const {
  std::lock_guard lock(mu_);
  return waiters_.size() + timers_.size();
}

bool ManualClock::WaitForWaiters(size_t n, Duration patience) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, patience, [&] { return waiters_.size() + timers_.size() >= n; });
}

Clock::Timer ManualClock::AfterFunc(Duration delay, std::function<void()> fn) const {
  std::lock_guard lock(mu_);
  const uint64_t id = ++last_id_;
  timers_.emplace(id, Armed{.at = AddSaturated(monotonic_, delay), .fn = std::move(fn)});
  changed_.notify_all();
  return MakeTimer(id);
}

bool ManualClock::StopTimer(uint64_t id) const {
  std::function<void()> dropped;  // released outside the lock: it may own what takes locks
  std::lock_guard lock(mu_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  dropped = std::move(it->second.fn);
  timers_.erase(it);
  changed_.notify_all();
  return true;
}

uint64_t ManualClock::ArmDeadline(Time at, std::function<void()> fire) const {
  {
    std::lock_guard lock(mu_);
    if (now_.Before(at)) {
      const uint64_t id = ++last_id_;
      deadlines_.emplace(id, Deadline{at, std::move(fire)});
      return id;
    }
  }
  fire();
  return 0;
}

void ManualClock::DisarmDeadline(uint64_t id) const {
  std::function<void()> dropped;  // released outside the lock: it may own what takes locks
  std::lock_guard lock(mu_);
  if (auto it = deadlines_.find(id); it != deadlines_.end()) {
    dropped = std::move(it->second.fire);
    deadlines_.erase(it);
  }
}

}  // namespace velmar::base
