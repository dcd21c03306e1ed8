// Metrics derived from spans and streams: the measurement record, the fixed histogram bounds, the
// measurements of one ended span, bounded dimension values and percentiles of a histogram.
//
// Dimension sets are encoded as compact JSON with their keys in ascending order; the overflow set
// stands for every set past the per-metric bound.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/base/time.h"

namespace velmar::observability {

// Upper bounds of the duration histogram, in seconds (1 ms to 4 h); counter 20 counts the rest.
inline constexpr std::array<double, 20> kHistogramBounds = {0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                            0.5,   1,     2.5,  5,     10,   30,  60,
                                                            120,   300,   600,  1800,  3600, 14400};
inline constexpr size_t kHistogramCounters = kHistogramBounds.size() + 1;
using HistogramCounters = std::array<uint64_t, kHistogramCounters>;

inline constexpr std::string_view kOverflowDimensions = R"({"overflow":"true"})";
inline constexpr size_t kMaxDimensionSets = 1000;

struct Measurement {
  std::string Name;
  std::string Unit;
  std::map<std::string, std::string> Dimensions;
  double Value = 0;
  bool Histogram = false;  // counted in the bounds; otherwise only summed
  base::Time Time;
};

// The measurements of an ended span, given as its JSON record (SpanJson); none for a span without
// an end or of a kind that has no metrics.
std::vector<Measurement> measurements(const base::Json& span);

// The measurement of one long-lived stream that lasted seconds, ended at `ended`.
Measurement streamDuration(double seconds, const base::Time& ended);

// "unknown" for empty text, the text itself when it is short, plain and carries nothing to scrub,
// else "other".
std::string dimensionValue(std::string_view text);

// The set as compact JSON with keys in ascending order; "{}" when empty.
std::string encodeDimensions(const std::map<std::string, std::string>& dimensions);

// The counter a value falls into.
size_t histogramCounter(double value);

// The q-th fraction (0.5, 0.95) interpolated within its counter; none without values or when it
// falls above the highest bound.
std::optional<double> percentile(const HistogramCounters& counters, double q);

}  // namespace velmar::observability
