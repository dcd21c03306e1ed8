// What the telemetry providers hand to the OTLP exporters: an ended span as it leaves the process,
// the collected value of each metric instrument, and the resource that describes this process.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "internal/observability/metrics.h"
#include "internal/observability/service.h"

namespace velmar::observability {

// An exported attribute value: a flag, a 64-bit integer, a double, a text or a list of texts.
using TelemetryValue = std::variant<bool, int64_t, double, std::string, std::vector<std::string>>;
// In the order they were set; a key set again replaces its earlier value in place.
using TelemetryAttributes = std::vector<std::pair<std::string, TelemetryValue>>;

// The key's value replaced, or the pair added at the end.
void setTelemetryAttribute(TelemetryAttributes& attributes, std::string key, TelemetryValue value);

// The OTLP span kinds this system uses.
enum class TelemetrySpanKind { kInternal = 1, kServer = 2, kClient = 3 };

struct ExportedSpan {
  std::string TraceID;  // 32 lowercase hexadecimal digits
  std::string SpanID;   // 16
  std::string ParentSpanID;  // "" for a root or a span without a parent
  std::string Name;
  TelemetrySpanKind Kind = TelemetrySpanKind::kInternal;
  int64_t StartUnixNano = 0;
  int64_t EndUnixNano = 0;
  TelemetryAttributes Attributes;
  uint32_t DroppedAttributes = 0;
  std::vector<Link> Links;
  bool Failed = false;          // the span's status is an error, with StatusMessage
  std::string StatusMessage;
};

// The providers' limits on one span, applied as it is handed over.
inline constexpr size_t kSpanAttributeValueChars = 256;
inline constexpr size_t kSpanAttributeCount = 64;
inline constexpr size_t kSpanLinkCount = 32;

// span with each text value cut to kSpanAttributeValueChars characters (at a UTF-8 character
// boundary), at most kSpanAttributeCount attributes and kSpanLinkCount links; what was cut off is
// counted in DroppedAttributes.
void applySpanLimits(ExportedSpan& span);

enum class MetricKind { kSum, kHistogram, kGauge };

// One attribute set's value of an instrument: cumulative since StartUnixNano for sums and
// histograms (Value is the sum), the last sample for gauges.
struct CollectedPoint {
  std::map<std::string, std::string> Attributes;
  int64_t StartUnixNano = 0;
  int64_t TimeUnixNano = 0;
  double Value = 0;
  uint64_t Count = 0;
  double Min = 0;
  double Max = 0;
  HistogramCounters Counters{};
};

struct CollectedMetric {
  std::string Name;
  std::string Unit;
  MetricKind Kind = MetricKind::kSum;
  std::vector<CollectedPoint> Points;
};

// The resource attributes sent with every export, in the order they are sent.
using TelemetryResource = std::vector<std::pair<std::string, std::string>>;

}  // namespace velmar::observability
