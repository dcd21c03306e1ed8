// The drain of the state store's diagnostics clean-up outbox: every 2 seconds, the oldest 100
// queued requests are purged from the diagnostics database in order and then acknowledged. A
// failure ends the pass at the failing row, which stays queued (with the rows behind it) for the
// next pass; so with observability off or without its database the rows wait for a start with it
// on.
//
// Ownership: borrows the service and the clock, which must outlive the drain; shares the store view.
// Thread-safety: Start and Stop from one thread; the drain runs on its own task.
#pragma once

#include <memory>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/observability/recording_service.h"
#include "internal/store/observability_store.h"

namespace velmar::assembly {

// One pass over the outbox, under a limit of 5 seconds on clock derived from ctx.
base::Status DrainObservabilityCleanup(const base::Context& ctx, store::ObservabilityStore& outbox,
                                       observability::RecordingService& service, const base::Clock& clock);

class ObservabilityCleanupDrain {
 public:
  // The passes' limits and the pause between them are measured on clock; null: base::SystemClock().
  ObservabilityCleanupDrain(std::shared_ptr<store::ObservabilityStore> outbox,
                            observability::RecordingService* service, const base::Clock* clock = nullptr)
      : outbox_(std::move(outbox)),
        service_(service),
        clock_(clock != nullptr ? *clock : base::SystemClock()) {}
  ~ObservabilityCleanupDrain() { Stop(); }
  ObservabilityCleanupDrain(const ObservabilityCleanupDrain&) = delete;
  ObservabilityCleanupDrain& operator=(const ObservabilityCleanupDrain&) = delete;

  // Starts the task (one pass at once, then one every 2 seconds); a second call does nothing.
  void Start();
  // Cancels the task and waits for its end; later calls return at once.
  void Stop();

 private:
  std::shared_ptr<store::ObservabilityStore> outbox_;
  observability::RecordingService* service_;
  const base::Clock& clock_;
  base::CancelFunc cancel_;
  std::jthread task_;
};

}  // namespace velmar::assembly
