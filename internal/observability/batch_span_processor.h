// The batching span processor of remote export: ended spans wait in a bounded queue and leave in
// batches, so that ending a span never waits for the network.
//
// A batch leaves when kBatchSpans spans are queued, or kBatchTimeout after the first span of a
// batch was queued, whichever comes first; each export is limited to kBatchExportLimit. When the
// queue holds kSpanQueueSize spans, further spans are dropped from export until room frees up.
// Timers follow the clock given.
//
// Ownership: the processor owns its exporter and its task. Shutdown exports what is still queued
// within its context; when the context ends first, the export in flight is cancelled and the rest
// is dropped. Destruction shuts down with a context that has already ended.
//
// Thread-safety: OnEnd may be called from any thread; Shutdown once.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/observability/otlp_exporter.h"

namespace velmar::observability {

inline constexpr size_t kSpanQueueSize = 2048;
inline constexpr size_t kBatchSpans = 256;
inline constexpr auto kBatchTimeout = std::chrono::seconds(1);
inline constexpr auto kBatchExportLimit = std::chrono::seconds(3);

class BatchSpanProcessor {
 public:
  BatchSpanProcessor(std::unique_ptr<SpanExporter> exporter, const base::Clock& clock);
  ~BatchSpanProcessor();
  BatchSpanProcessor(const BatchSpanProcessor&) = delete;
  BatchSpanProcessor& operator=(const BatchSpanProcessor&) = delete;

  // Queues span without waiting; dropped when the queue is full or after Shutdown began.
  void OnEnd(ExportedSpan span);
  // Exports what is queued, then stops the task; the context's error when it ended first.
  base::Status Shutdown(const base::Context& ctx);

  struct Shared;

 private:
  void run();

  std::unique_ptr<SpanExporter> exporter_;
  const base::Clock& clock_;
  std::shared_ptr<Shared> shared_;
  base::Context life_;  // cancelled when a shutdown's context ends: exports in flight stop
  base::CancelFunc cancel_life_;
  std::jthread task_;
};

}  // namespace velmar::observability
