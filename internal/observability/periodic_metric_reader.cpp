/*
 * Runs a background task that exports the meter's collection after each interval, until Shutdown
 * ends the wait, joins the task and exports once more. Two contexts keep those steps apart:
 * waiting_ ends the pauses, life_ ends exports.
 */
#include "internal/observability/periodic_metric_reader.h"

namespace velmar::observability {

PeriodicMetricReader::PeriodicMetricReader(std::unique_ptr<MetricExporter> exporter, const TelemetryMeter& meter,
                                           const base::Clock& clock)
    : exporter_(std::move(exporter)), meter_(meter), clock_(clock) {
  std::tie(waiting_, stop_waiting_) = base::WithCancel(base::Context::Background());
  std::tie(life_, cancel_life_) = base::WithCancel(base::Context::Background());
  // Started last, because the task uses both contexts as soon as it runs.
  task_ = std::jthread([this] {
    while (clock_.WaitFor(waiting_, kMetricExportInterval)) (void)exportOnce();
  });
}

PeriodicMetricReader::~PeriodicMetricReader() {
  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  (void)Shutdown(ended);
}

base::Status PeriodicMetricReader::exportOnce() {
  auto [ctx, release] = base::WithTimeout(life_, kMetricExportLimit, clock_);
  base::Status exported = exporter_->Export(ctx, meter_.Collect(clock_.Now().UnixNano()));
  release();
  return exported;
}

base::Status PeriodicMetricReader::Shutdown(const base::Context& ctx) {
  if (!task_.joinable()) return {};
  // Registered before the join, which may be waiting for an export that cancelling life_ cuts
  // short.
  auto abort = ctx.OnDone([this] { cancel_life_(); });
  stop_waiting_();
  task_.join();
  // The task has ended by now, so this export cannot overlap one of its own.
  base::Status last = life_.Done() ? base::Status{} : exportOnce();
  cancel_life_();
  if (auto err = ctx.Err()) return base::Fail(*err);
  return last;
}

}  // namespace velmar::observability
