// Clock: where "now" comes from and what waits are measured against, so that stamps, lapses,
// time-outs and idle stops can be tested without sleeping.
//
// Code that stamps, compares or waits for times takes a `const Clock&` (or a pointer that defaults
// to SystemClock()) instead of calling Time::Now(), std::chrono::steady_clock::now() or sleeping
// itself; a test passes a ManualClock and moves it by hand.
//
// Two readings: Now() is the wall time (stamps, expiries, anything shown or stored); Monotonic()
// never goes back and measures lapses (time-outs, idle periods), as steady_clock::now() does. A
// wait blocks until a reading reaches an instant or its context ends, whichever comes first: Ok
// when the time came, else the context's error (kCanceled "context canceled" or
// kDeadlineExceeded "context deadline exceeded"); a wait for an instant already reached, or on a
// context already ended, returns at once. AfterFunc runs a callback later without a thread of the
// caller's waiting for it. A context made with a deadline on a clock (WithDeadline, WithTimeout in
// context.h) ends when that clock reaches the deadline.
//
// Ownership: the caller owns the clock it passes and keeps it alive as long as its user: every
// wait on it, every timer armed on it and every context made with it.
// Thread-safety: every operation may be called from any thread, any number of waits may block at
// once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::base {

class Context;

class Clock {
 public:
  using MonotonicTime = std::chrono::steady_clock::time_point;

  // A callback armed by AfterFunc: a copyable handle, empty when made without arguments. Dropping
  // it leaves the callback armed.
  class Timer {
   public:
    Timer() = default;
    // Disarms the callback and drops it (with what it holds): true when that kept it from running;
    // false when it had run or begun, or was stopped already. An empty timer returns false.
    bool Stop() const { return clock_ != nullptr && clock_->StopTimer(id_); }

   private:
    friend class Clock;
    Timer(const Clock* clock, uint64_t id) : clock_(clock), id_(id) {}
    const Clock* clock_ = nullptr;
    uint64_t id_ = 0;
  };

  virtual ~Clock() = default;

  // The current time, with the offset the clock reports it in.
  virtual Time Now() const = 0;
  // A reading that only moves forward, from an arbitrary epoch: compare and subtract, never show.
  virtual MonotonicTime Monotonic() const = 0;

  // Blocks until Now() reaches at, or ctx ends.
  virtual Status WaitUntil(const Context& ctx, Time at) const = 0;
  // Blocks until Monotonic() reaches at, or ctx ends.
  virtual Status WaitUntil(const Context& ctx, MonotonicTime at) const = 0;
  // WaitUntil(ctx, Monotonic() + d); a non-positive d only looks at ctx.
  Status WaitFor(const Context& ctx, Duration d) const;

  // Runs fn once when Monotonic() has moved on by delay, unless the timer is stopped first; the
  // clock keeps fn, and what it holds, until then. On the system clock fn runs on a thread of its
  // own, so that a slow one holds back nothing; on a ManualClock, on the thread of the move that
  // reaches its time.
  virtual Timer AfterFunc(Duration delay, std::function<void()> fn) const = 0;

 protected:
  Timer MakeTimer(uint64_t id) const { return Timer(this, id); }

 private:
  // Contexts' deadlines: fire runs once when Now() reaches at (on a thread of the clock's, or the
  // thread that moves a ManualClock past it), unless DisarmDeadline(id) comes first. The id is 0
  // when fire ran at once; disarming 0, or a deadline that has fired, is a no-op.
  friend class Context;
  virtual uint64_t ArmDeadline(Time at, std::function<void()> fire) const = 0;
  virtual void DisarmDeadline(uint64_t id) const = 0;
  // Timer::Stop.
  virtual bool StopTimer(uint64_t id) const = 0;
};

// The machine's clock: Time::Now() in the machine's local offset, and steady_clock. A deadline or
// a wait for a wall instant is measured on the monotonic clock from when it starts, so a change of
// the wall clock does not move it. One process-wide instance that is never destroyed.
const Clock& SystemClock();

// A clock that moves only when told to. Now() starts at the time it was made with, Monotonic() at
// an arbitrary instant.
//
// Advance(d) moves both readings by d; a negative d moves only the wall time back, the monotonic
// reading never goes back. Set(t) moves only the wall time, as a change of the machine's clock
// does. Before a move returns, on the moving thread, it wakes every wait whose instant has come,
// ends every context whose deadline on this clock has come (running their OnDone callbacks), then
// runs the AfterFunc callbacks whose time has come, soonest first. A callback armed with a
// non-positive delay runs at the next move (Advance(0s) will do).
//
// Waiters() counts the waits blocked on the clock and the AfterFunc callbacks armed on it, that a
// move may release; one that a move, a stop or its context's end released is no longer counted
// when that returns. A test moves the clock once the code under test waits: WaitForWaiters(n),
// then Advance.
//
// Destroying the clock drops the callbacks still armed, with what they hold; no wait may still
// block on it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Time start) : now_(start) {}
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  Time Now() const override;
  MonotonicTime Monotonic() const override;
  Status WaitUntil(const Context& ctx, Time at) const override;
  Status WaitUntil(const Context& ctx, MonotonicTime at) const override;
  Timer AfterFunc(Duration delay, std::function<void()> fn) const override;

  void Set(Time t);
  void Advance(Duration d);

  size_t Waiters() const;
  // Blocks until Waiters() is at least n (true), or patience has passed on the machine's clock
  // (false: the code under test never waited).
  [[nodiscard]] bool WaitForWaiters(size_t n, Duration patience = std::chrono::seconds(10)) const;

 private:
  struct Waiter;
  struct Deadline {
    Time at;
    std::function<void()> fire;
  };
  struct Armed {
    MonotonicTime at;
    std::function<void()> fn;
  };

  uint64_t ArmDeadline(Time at, std::function<void()> fire) const override;
  void DisarmDeadline(uint64_t id) const override;
  bool StopTimer(uint64_t id) const override;

  Status Block(const Context& ctx, Waiter& waiter) const;
  bool ReachedLocked(const Waiter& waiter) const;
  // After a move: wakes the waits whose instant has come, and hands over what is to run now: the
  // deadlines that have come, then the callbacks, soonest first.
  std::vector<std::function<void()>> ComeDueLocked();

  mutable std::mutex mu_;  // guards every member below
  mutable std::condition_variable changed_;
  Time now_;
  MonotonicTime monotonic_{};
  mutable std::vector<Waiter*> waiters_;
  mutable std::map<uint64_t, Deadline> deadlines_;
  mutable std::map<uint64_t, Armed> timers_;
  mutable uint64_t last_id_ = 0;  // of deadlines and timers
};

}  // namespace velmar::base
