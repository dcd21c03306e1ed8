// The meter "velmar/observability": counters (monotonic sums), histograms (the fixed duration
// bounds of metrics.h) and gauges, created by name on first use and aggregated in memory, from
// which the metric readers collect.
//
// Cardinality: an instrument keeps at most kInstrumentAttributeSets attribute sets; measurements
// of further sets are aggregated under the one set {"otel.metric.overflow": "true"}.
//
// Thread-safety: every operation may be called from any thread. One lock guards the instruments
// and their points, held only for the memory work of one measurement or one collection.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/observability/telemetry_data.h"

namespace velmar::observability {

inline constexpr size_t kInstrumentAttributeSets = 1000;

class TelemetryMeter {
 public:
  // start_unix_nano: the start of every cumulative point.
  explicit TelemetryMeter(int64_t start_unix_nano) : start_(start_unix_nano) {}

  // Adds value to the counter name (a negative or non-finite value is ignored: sums only grow).
  void Add(std::string_view name, std::string_view unit, const std::map<std::string, std::string>& attributes,
           double value);
  // Counts value into the histogram name.
  void Record(std::string_view name, std::string_view unit, const std::map<std::string, std::string>& attributes,
              double value);
  // Sets the gauge name, which has no attributes, to value.
  void Gauge(std::string_view name, std::string_view unit, double value);

  // Every instrument's current points, stamped now; instruments without a point are left out.
  std::vector<CollectedMetric> Collect(int64_t now_unix_nano) const;

 private:
  struct Instrument {
    std::string unit;
    MetricKind kind = MetricKind::kSum;
    std::map<std::map<std::string, std::string>, CollectedPoint> points;
  };
  CollectedPoint& pointOf(Instrument& instrument, const std::map<std::string, std::string>& attributes);
  Instrument& instrumentOf(std::map<std::string, Instrument, std::less<>>& family, std::string_view name,
                           std::string_view unit, MetricKind kind);

  const int64_t start_;
  mutable std::mutex mu_;  // guards the three families
  std::map<std::string, Instrument, std::less<>> counters_;
  std::map<std::string, Instrument, std::less<>> histograms_;
  std::map<std::string, Instrument, std::less<>> gauges_;
};

}  // namespace velmar::observability
