// The bodies of OTLP/HTTP export requests in Protocol Buffers encoding (otlp_messages.proto):
// ExportTraceServiceRequest for POST /v1/traces and ExportMetricsServiceRequest for POST
// /v1/metrics, each with the process's resource and the instrumentation scope
// "velmar/observability".
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/observability/telemetry_data.h"

namespace velmar::observability {

inline constexpr std::string_view kInstrumentationScope = "velmar/observability";

std::string encodeTraceRequest(const TelemetryResource& resource, const std::vector<ExportedSpan>& spans);

// Sums are cumulative and monotonic; histograms cumulative with the 20 explicit bounds of
// kHistogramBounds.
std::string encodeMetricsRequest(const TelemetryResource& resource, const std::vector<CollectedMetric>& metrics);

}  // namespace velmar::observability
