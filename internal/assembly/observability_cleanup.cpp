/*
 * Empties the clean-up outbox, either in a single pass or from a background task that repeats it.
 * The task ignores a pass's error, since unacknowledged rows are simply listed again.
 */
#include "internal/assembly/observability_cleanup.h"

#include <chrono>

namespace velmar::assembly {
namespace {

constexpr auto kPassInterval = std::chrono::seconds(2);
constexpr auto kPassLimit = std::chrono::seconds(5);
constexpr int kPassRows = 100;

}  // namespace

base::Status DrainObservabilityCleanup(const base::Context& ctx, store::ObservabilityStore& outbox,
                                       observability::RecordingService& service, const base::Clock& clock) {
  // One deadline covers the listing and all its rows together.
  auto [bounded, release] = base::WithTimeout(ctx, kPassLimit, clock);
  auto pass = [&]() -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(auto rows, outbox.ListObservabilityCleanup(bounded, kPassRows));
    for (const store::ObservabilityCleanup& row : rows) {
      VELMAR_TRY(service.PurgeScope(bounded, {.RunID = row.Scope.RunID,
                                              .TurnID = row.Scope.TurnID,
                                              .ConversationID = row.Scope.ConversationID}));
      // Acknowledging comes last: if it fails, the row is purged again later instead of being lost
      // unpurged.
      VELMAR_TRY(outbox.AckObservabilityCleanup(bounded, row.ID));
    }
    return {};
  };
  // The lambda lets release run after an early return too.
  base::Status done = pass();
  release();
  return done;
}

void ObservabilityCleanupDrain::Start() {
  if (task_.joinable() || !outbox_ || service_ == nullptr) return;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel_ = std::move(cancel);
  task_ = std::jthread([this, ctx = std::move(ctx)] {
    do {
      // A failed pass is retried by the next one; the rows stay queued.
      (void)DrainObservabilityCleanup(ctx, *outbox_, *service_, clock_);
    } while (clock_.WaitFor(ctx, kPassInterval));
  });
}

void ObservabilityCleanupDrain::Stop() {
  if (!task_.joinable()) return;
  // Cancelling must precede the join, because the loop ends only when WaitFor sees the cancelled
  // context.
  cancel_();
  task_.join();
}

}  // namespace velmar::assembly
