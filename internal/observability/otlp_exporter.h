// The OTLP exporters over HTTP with Protocol Buffers encoding, and the wrappers through which the
// service learns the outcome of every export.
//
// An export is one POST of the encoded batch to the signal's URL ("Content-Type:
// application/x-protobuf"), gzip-compressed with "Content-Encoding: gzip" when the target says so,
// over TLS with the target's certificate files. Each attempt is limited to the target's time-out,
// else to 3 seconds; an attempt that fails in transit
// or is answered 429, 502, 503 or 504 is tried again 1 second later, but no retry starts once 3
// seconds have passed since the first attempt. Any other answer than 2xx fails at once. Waits
// follow the clock given; the context given bounds everything, so cancelling it ends a request
// in flight at once.
//
// Thread-safety: exporters may be called from any thread; the processor and the reader each call
// their own one at a time.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/httpclient/client.h"
#include "internal/observability/otlp_endpoints.h"
#include "internal/observability/telemetry_data.h"

namespace velmar::observability {

inline constexpr auto kExportAttemptLimit = std::chrono::seconds(3);
inline constexpr auto kExportRetryPause = std::chrono::seconds(1);
inline constexpr auto kExportRetryWindow = std::chrono::seconds(3);

class SpanExporter {
 public:
  virtual ~SpanExporter() = default;
  virtual base::Status ExportSpans(const base::Context& ctx, const std::vector<ExportedSpan>& spans) = 0;
};

class MetricExporter {
 public:
  virtual ~MetricExporter() = default;
  virtual base::Status Export(const base::Context& ctx, const std::vector<CollectedMetric>& metrics) = 0;
};

struct OTLPExporterOptions {
  OTLPTarget Target;
  TelemetryResource Resource;
  const base::Clock* Clock = nullptr;                 // SystemClock() when null
  std::shared_ptr<const httpclient::Client> Client;  // DefaultClient() when null
};
std::unique_ptr<SpanExporter> newOTLPSpanExporter(OTLPExporterOptions options);
std::unique_ptr<MetricExporter> newOTLPMetricExporter(OTLPExporterOptions options);

// Told the outcome of every export (Ok or its failure).
using ExportResult = std::function<void(const base::Status&)>;

// Calls the wrapped exporter, tells result its outcome and returns the outcome unchanged.
class statusTraceExporter final : public SpanExporter {
 public:
  statusTraceExporter(std::unique_ptr<SpanExporter> wrapped, ExportResult result)
      : wrapped_(std::move(wrapped)), result_(std::move(result)) {}
  base::Status ExportSpans(const base::Context& ctx, const std::vector<ExportedSpan>& spans) override;

 private:
  std::unique_ptr<SpanExporter> wrapped_;
  ExportResult result_;
};

class statusMetricExporter final : public MetricExporter {
 public:
  statusMetricExporter(std::unique_ptr<MetricExporter> wrapped, ExportResult result)
      : wrapped_(std::move(wrapped)), result_(std::move(result)) {}
  base::Status Export(const base::Context& ctx, const std::vector<CollectedMetric>& metrics) override;

 private:
  std::unique_ptr<MetricExporter> wrapped_;
  ExportResult result_;
};

}  // namespace velmar::observability
