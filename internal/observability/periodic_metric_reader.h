// The periodic metric reader of remote export: every kMetricExportInterval it collects the
// meter's instruments and hands them to its exporter, each export limited to kMetricExportLimit.
// Intervals follow the clock given.
//
// Ownership: the reader owns its exporter and its task; the meter must outlive it. Shutdown stops
// the task and exports a last collection within its context (an export in flight when the context
// ends is cancelled). Destruction shuts down with a context that has already ended.
//
// Thread-safety: Shutdown once, from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/observability/otlp_exporter.h"
#include "internal/observability/telemetry_meter.h"

namespace velmar::observability {

inline constexpr auto kMetricExportInterval = std::chrono::seconds(15);
inline constexpr auto kMetricExportLimit = std::chrono::seconds(3);

class PeriodicMetricReader {
 public:
  PeriodicMetricReader(std::unique_ptr<MetricExporter> exporter, const TelemetryMeter& meter,
                       const base::Clock& clock);
  ~PeriodicMetricReader();
  PeriodicMetricReader(const PeriodicMetricReader&) = delete;
  PeriodicMetricReader& operator=(const PeriodicMetricReader&) = delete;

  // The last collection's export outcome, or the context's error when it ended first.
  base::Status Shutdown(const base::Context& ctx);

 private:
  base::Status exportOnce();

  std::unique_ptr<MetricExporter> exporter_;
  const TelemetryMeter& meter_;
  const base::Clock& clock_;
  base::Context waiting_;  // cancelled by Shutdown: the task stops waiting for the next interval
  base::CancelFunc stop_waiting_;
  base::Context life_;  // cancelled when a shutdown's context ends: an export in flight stops
  base::CancelFunc cancel_life_;
  std::jthread task_;
};

}  // namespace velmar::observability
