// ContextMutex: a mutual-exclusion lock whose waiters give up when their context ends.
//
// The credential lock is held across token requests; a caller queued behind a slow refresh must
// still honour its own cancellation and deadline rather than wait for the holder.
//
// Thread-safety: every operation may be called from any thread; Unlock only by the holder.
#pragma once

#include <condition_variable>
#include <mutex>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::openaicodex {

class ContextMutex {
 public:
  // Takes the lock, or fails with the context's error when it ends first (or had ended).
  base::Status Lock(const base::Context& ctx) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    auto wake = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !held_ || ctx.Done(); });
    if (held_) return base::Fail(*ctx.Err());
    held_ = true;
    return base::Ok();
  }

  void Unlock() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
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

}  // namespace velmar::openaicodex
