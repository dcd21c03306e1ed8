/*
 * Adds up the time in which the count of open waits is above zero, and hands the tracker to the
 * waiting code through the context.
 */
#include "internal/runtime/permission_wait.h"

#include <utility>

namespace velmar::runtime {
namespace {

// Only the address of this constant serves as the key; its value is not read.
const int kPermissionWaitKey = 0;

}  // namespace

void permissionWaitTracker::Begin() {
  std::lock_guard lock(mu_);
  // Only the first open wait sets the start: waits from 0 to 5 s and from 3 to 8 s give 8 s, not
  // 10.
  if (active_ == 0) started_ = clock_.Monotonic();
  ++active_;
}

void permissionWaitTracker::End() {
  std::lock_guard lock(mu_);
  // An End without a matching Begin is ignored, which keeps the count from going below zero.
  if (active_ == 0) return;
  if (--active_ == 0) elapsed_ += clock_.Monotonic() - started_;
}

double permissionWaitTracker::milliseconds() const {
  std::lock_guard lock(mu_);
  auto total = elapsed_;
  if (active_ > 0) total += clock_.Monotonic() - started_;
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(total).count()) / 1000.0;
}

base::Context withPermissionWaitTracker(const base::Context& ctx, std::shared_ptr<permissionWaitTracker> tracker) {
  return base::WithValue(ctx, &kPermissionWaitKey, std::move(tracker));
}

std::function<void()> beginObservedPermissionWait(const base::Context& ctx) {
  const auto* tracker = ctx.Value<std::shared_ptr<permissionWaitTracker>>(&kPermissionWaitKey);
  if (tracker == nullptr || !*tracker) return [] {};
  (*tracker)->Begin();
  // The closure owns a share of the tracker, so ending the wait works even after the context is
  // gone.
  return [tracker = *tracker, ended = false]() mutable {
    if (ended) return;
    ended = true;
    tracker->End();
  };
}

}  // namespace velmar::runtime
