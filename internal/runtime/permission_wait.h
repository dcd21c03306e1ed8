// How long a run waited for its user, and the wait count of one tool batch.
//
// A run shows "waiting_permission" from the first open wait of a batch to the last; the count and
// every run status change made during the batch are serialised by the coordinator's lock, so the
// run record is never written by two tool tasks at once.
//
// Thread-safety: both types may be used from every tool task of a run at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "internal/base/clock.h"
#include "internal/base/context.h"

namespace velmar::runtime {

// Time during which at least one call of the run waited, measured on the clock's monotonic reading;
// overlapping waits count once. The clock must outlive the tracker.
class permissionWaitTracker {
 public:
  explicit permissionWaitTracker(const base::Clock& clock) : clock_(clock) {}
  void Begin();
  void End();
  // Closed stretches plus the open one, in milliseconds with microsecond resolution.
  double milliseconds() const;

 private:
  const base::Clock& clock_;
  mutable std::mutex mu_;  // guards the three fields below
  int active_ = 0;
  base::Clock::MonotonicTime started_;
  base::Clock::MonotonicTime::duration elapsed_{0};
};

// One per tool batch: how many of its calls wait for a decision now.
struct toolRunCoordinator {
  std::mutex mu;  // guards pendingPermissions and spans the run status writes of the batch's waits
  int pendingPermissions = 0;
};

// The context of a run, carrying its tracker.
base::Context withPermissionWaitTracker(const base::Context& ctx, std::shared_ptr<permissionWaitTracker> tracker);
// Begins an observed wait on the context's tracker; the returned function ends it (once). Without a
// tracker the function does nothing.
std::function<void()> beginObservedPermissionWait(const base::Context& ctx);

}  // namespace velmar::runtime
