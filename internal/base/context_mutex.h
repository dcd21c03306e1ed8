// ContextMutex: a mutual-exclusion lock whose waiters give up when their context ends.
//
// For locks held across slow work (a token refresh, a database transaction): a caller queued behind
// the holder still honours its own cancellation and deadline rather than wait for the holder.
// Lock fails with the context's error (kCanceled, kDeadlineExceeded) when the context ends before
// the lock is free, or had ended already; an uncontended Lock registers nothing with the context.
// Not recursive: a holder that locks again waits for itself.
//
// Thread-safety: every operation may be called from any thread; Unlock only by the holder.
#pragma once

#include <condition_variable>
#include <mutex>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::base {

class ContextMutex {
 public:
  ContextMutex() = default;
  ContextMutex(const ContextMutex&) = delete;
  ContextMutex& operator=(const ContextMutex&) = delete;

  // Takes the lock, or fails with the context's error when it ends first (or had ended).
  Status Lock(const Context& ctx) {
    if (auto err = ctx.Err()) return Fail(*err);
    if (TryLock()) return Ok();
    // The wake-up is registered without mu_ held: it runs at once when the context has just ended.
    auto wake = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !held_ || ctx.Done(); });
    if (held_) return Fail(*ctx.Err());
    held_ = true;
    return Ok();
  }

  // Takes the lock when it is free; never waits.
  bool TryLock() {
    std::lock_guard lock(mu_);
    if (held_) return false;
    held_ = true;
    return true;
  }

  void Unlock() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    // One waiter is enough: a woken waiter that finds the lock free takes it whatever its context,
    // so the wake-up is never lost; one that finds it taken again waits for that holder's Unlock.
    cv_.notify_one();
  }

 private:
  std::mutex mu_;  // guards held_
  std::condition_variable cv_;
  bool held_ = false;
};

// Releases a ContextMutex taken with Lock when it goes out of scope.
class ContextMutexGuard {
 public:
  explicit ContextMutexGuard(ContextMutex& mu) : mu_(mu) {}
  ~ContextMutexGuard() { mu_.Unlock(); }
  ContextMutexGuard(const ContextMutexGuard&) = delete;
  ContextMutexGuard& operator=(const ContextMutexGuard&) = delete;

 private:
  ContextMutex& mu_;
};

}  // namespace velmar::base
