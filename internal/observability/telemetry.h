// The telemetry providers of the observability service: the meter "velmar/observability", the
// tracer side that takes ended spans, and, only with remote export on, the OTLP exporters behind a
// batching span processor and a periodic metric reader (batch_span_processor.h,
// periodic_metric_reader.h). The service feeds the meter and the tracer only while they export:
// without a reader or processor nobody would read what they hold. The local diagnostics database
// never depends on any of this.
//
// Every span is sampled. The resource sent with every export: "service.name" "velmar",
// "service.version", a random "service.instance.id" new at each start of the program, "os.type"
// and "host.arch" of the build, over the attributes of OTEL_RESOURCE_ATTRIBUTES (the program's
// own win a clash).
//
// Ownership: the service owns its Telemetry; Shutdown shuts down the meter side (a last metric
// export), then the tracer side (the queued spans), within its context.
//
// Thread-safety: OnEnd and Meter() may be used from any thread; Shutdown once.
#pragma once

#include <memory>
#include <string>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/httpclient/client.h"
#include "internal/httpclient/proxy.h"
#include "internal/observability/otlp_exporter.h"
#include "internal/observability/telemetry_data.h"
#include "internal/observability/telemetry_meter.h"

namespace velmar::observability {

class BatchSpanProcessor;
class PeriodicMetricReader;

struct TelemetryOptions {
  std::string Version;  // "service.version"
  bool RemoteEnabled = false;
  const base::Clock* Clock = nullptr;  // SystemClock() when null
  // Read only with remote export on; ProcessEnv() when empty.
  httpclient::EnvLookup Env;
  // Told the outcome of every export.
  ExportResult Result;
  // The exporters' HTTP client; DefaultClient() when null.
  std::shared_ptr<const httpclient::Client> Client;
};

class Telemetry {
 public:
  ~Telemetry();

  TelemetryMeter& Meter() { return meter_; }
  // Hands an ended span to the span processor without waiting; nothing without span export.
  void OnEnd(ExportedSpan span);
  bool ExportsSpans() const { return spans_ != nullptr; }
  bool ExportsMetrics() const { return metrics_ != nullptr; }
  // The meter side, then the tracer side; the error of the last that failed.
  base::Status Shutdown(const base::Context& ctx);

 private:
  friend struct TelemetryInit initTelemetry(TelemetryOptions options);
  explicit Telemetry(int64_t started_unix_nano);

  TelemetryMeter meter_;
  std::unique_ptr<PeriodicMetricReader> metrics_;  // declared after meter_: it reads the meter
  std::unique_ptr<BatchSpanProcessor> spans_;
};

// The providers always; Error tells that remote export is not, or not fully, running (the
// environment check failed, so no exporter exists).
struct TelemetryInit {
  std::unique_ptr<observability::Telemetry> Telemetry;
  base::Status Error;
};
TelemetryInit initTelemetry(TelemetryOptions options);

// The five attributes over those of OTEL_RESOURCE_ATTRIBUTES, in the order sent.
TelemetryResource telemetryResource(std::string_view version, const httpclient::EnvLookup& env);

}  // namespace velmar::observability
