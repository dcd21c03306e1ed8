/*
 * Holds the running values of all metric instruments in memory until a reader collects them. Add,
 * Record and Gauge each take the lock, find or create the instrument by name, then its point by
 * attribute set, and update that point in place. Collect copies everything under the same lock and
 * resets nothing, so sums and histograms go on growing from one collection to the next.
 */
#include "internal/observability/telemetry_meter.h"

#include <algorithm>
#include <cmath>

namespace velmar::observability {
namespace {

const std::map<std::string, std::string>& overflowSet() {
  static const std::map<std::string, std::string> kOverflow = {{"otel.metric.overflow", "true"}};
  return kOverflow;
}

}  // namespace

// Unit and kind are fixed by the first call for a name; a later call with another unit gets the
// existing instrument unchanged. The caller must hold mu_ for as long as it uses the reference.
TelemetryMeter::Instrument& TelemetryMeter::instrumentOf(std::map<std::string, Instrument, std::less<>>& family,
                                                         std::string_view name, std::string_view unit,
                                                         MetricKind kind) {
  auto found = family.find(name);
  if (found == family.end()) {
    found = family.emplace(std::string(name), Instrument{.unit = std::string(unit), .kind = kind}).first;
  }
  return found->second;
}

CollectedPoint& TelemetryMeter::pointOf(Instrument& instrument, const std::map<std::string, std::string>& attributes) {
  auto found = instrument.points.find(attributes);
  if (found != instrument.points.end()) return found->second;
  // Bounds memory per instrument: once the limit is reached, sets already known keep their own
  // points and all new ones share the overflow point, which comes on top of the limit.
  const auto& key = instrument.points.size() < kInstrumentAttributeSets ? attributes : overflowSet();
  auto [at, added] = instrument.points.try_emplace(key);
  if (added) {
    at->second.Attributes = key;
    at->second.StartUnixNano = start_;
  }
  return at->second;
}

void TelemetryMeter::Add(std::string_view name, std::string_view unit,
                         const std::map<std::string, std::string>& attributes, double value) {
  // A cumulative sum must not fall, and a single NaN or infinity would spoil it for good, so such
  // values are dropped.
  if (!std::isfinite(value) || value < 0) return;
  std::lock_guard lock(mu_);
  CollectedPoint& point = pointOf(instrumentOf(counters_, name, unit, MetricKind::kSum), attributes);
  point.Value += value;
  ++point.Count;
}

void TelemetryMeter::Record(std::string_view name, std::string_view unit,
                            const std::map<std::string, std::string>& attributes, double value) {
  if (!std::isfinite(value)) return;
  std::lock_guard lock(mu_);
  CollectedPoint& point = pointOf(instrumentOf(histograms_, name, unit, MetricKind::kHistogram), attributes);
  // The first value has to set both bounds, since the initial 0 is not a sample. Recording 4 and
  // then 2 gives Min 2, Max 4, Value 6 and Count 2; testing Count only works before it is raised.
  point.Min = point.Count == 0 ? value : std::min(point.Min, value);
  point.Max = point.Count == 0 ? value : std::max(point.Max, value);
  point.Value += value;
  ++point.Count;
  ++point.Counters[histogramCounter(value)];
}

void TelemetryMeter::Gauge(std::string_view name, std::string_view unit, double value) {
  if (!std::isfinite(value)) return;
  std::lock_guard lock(mu_);
  CollectedPoint& point = pointOf(instrumentOf(gauges_, name, unit, MetricKind::kGauge), {});
  point.Value = value;
  ++point.Count;
}

std::vector<CollectedMetric> TelemetryMeter::Collect(int64_t now_unix_nano) const {
  std::vector<CollectedMetric> out;
  std::lock_guard lock(mu_);
  for (const auto* family : {&counters_, &histograms_, &gauges_}) {
    for (const auto& [name, instrument] : *family) {
      if (instrument.points.empty()) continue;
      CollectedMetric metric{.Name = name, .Unit = instrument.unit, .Kind = instrument.kind};
      for (const auto& [attributes, point] : instrument.points) {
        // The collection time goes on the copy, so the stored point stays as it was and this
        // method can be const.
        CollectedPoint copy = point;
        copy.TimeUnixNano = now_unix_nano;
        metric.Points.push_back(std::move(copy));
      }
      out.push_back(std::move(metric));
    }
  }
  return out;
}

}  // namespace velmar::observability
