/*
 * Builds the telemetry providers and takes them down again. initTelemetry creates the meter in
 * every case, and adds the span processor and the metric reader only if remote export is on and
 * the endpoint settings pass validation. From then on a null spans_ or metrics_ is what marks that
 * side as off, and OnEnd and Shutdown test for it. Both exporters share one resource, clock and
 * client.
 */
#include "internal/observability/telemetry.h"

#include <uuid/uuid.h>

#include <algorithm>

#include "internal/observability/batch_span_processor.h"
#include "internal/observability/otlp_endpoints.h"
#include "internal/observability/periodic_metric_reader.h"
#include "internal/platform/build_target.h"

namespace velmar::observability {
namespace {

// One per process: every service this process builds reports the same instance.
const std::string& instanceID() {
  // A static local is initialised once, even when several threads arrive together. The buffer
  // holds the 36 characters of a UUID and the closing null.
  static const std::string kID = [] {
    uuid_t raw;
    uuid_generate_random(raw);
    char text[37];
    uuid_unparse_lower(raw, text);
    return std::string(text);
  }();
  return kID;
}

}  // namespace

TelemetryResource telemetryResource(std::string_view version, const httpclient::EnvLookup& env) {
  TelemetryResource own = {{"service.name", "velmar"},
                           {"service.version", std::string(version)},
                           {"service.instance.id", instanceID()},
                           {"os.type", std::string(platform::kBuildSystem)},
                           {"host.arch", std::string(platform::kBuildArchitecture)}};
  TelemetryResource merged;
  for (auto& [key, value] : resourceAttributesFromEnv(env)) {
    const bool clash = std::ranges::any_of(own, [&](const auto& kv) { return kv.first == key; });
    if (clash) continue;
    // Among the environment's own duplicates the last one wins and takes the later place: a=1,
    // b=2, a=3 becomes b=2, a=3.
    std::erase_if(merged, [&](const auto& kv) { return kv.first == key; });
    merged.emplace_back(std::move(key), std::move(value));
  }
  own.insert(own.end(), std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()));
  return own;
}

TelemetryInit initTelemetry(TelemetryOptions options) {
  const base::Clock& clock = options.Clock != nullptr ? *options.Clock : base::SystemClock();
  TelemetryInit init;
  // The constructor is private and open to this friend function, which std::make_unique is not;
  // hence the plain new.
  init.Telemetry.reset(new Telemetry(clock.Now().UnixNano()));
  if (!options.RemoteEnabled) return init;

  const httpclient::EnvLookup env = options.Env ? options.Env : httpclient::ProcessEnv();
  // A failed check returns before any exporter is built, so the caller gets a working Telemetry
  // that exports nothing, together with the error.
  if (auto valid = validateOTLPEndpoints(env); !valid) {
    init.Error = valid;
    return init;
  }
  const TelemetryResource resource = telemetryResource(options.Version, env);
  auto exporterOptions = [&](std::string_view signal) {
    return OTLPExporterOptions{
        .Target = otlpTarget(env, signal), .Resource = resource, .Clock = &clock, .Client = options.Client};
  };
  init.Telemetry->spans_ = std::make_unique<BatchSpanProcessor>(
      std::make_unique<statusTraceExporter>(newOTLPSpanExporter(exporterOptions("traces")), options.Result),
      clock);
  // The reader is handed the meter inside the heap-allocated Telemetry, whose address stays the
  // same when init is moved to the caller. The clock is passed on as well, so one given in the
  // options must outlive the Telemetry.
  init.Telemetry->metrics_ = std::make_unique<PeriodicMetricReader>(
      std::make_unique<statusMetricExporter>(newOTLPMetricExporter(exporterOptions("metrics")), options.Result),
      init.Telemetry->meter_, clock);
  return init;
}

Telemetry::Telemetry(int64_t started_unix_nano) : meter_(started_unix_nano) {}

// Members would otherwise be destroyed in reverse order of declaration, spans_ before metrics_.
Telemetry::~Telemetry() {
  // The reader goes first: it reads the meter, and the tracer side exports nothing of the meter.
  metrics_.reset();
  spans_.reset();
}

void Telemetry::OnEnd(ExportedSpan span) {
  if (spans_ != nullptr) spans_->OnEnd(std::move(span));
}

// A failure on the meter side does not keep the queued spans from being flushed. Both steps share
// ctx, so time spent on the first is gone for the second.
base::Status Telemetry::Shutdown(const base::Context& ctx) {
  base::Status result;
  if (metrics_ != nullptr) {
    if (auto stopped = metrics_->Shutdown(ctx); !stopped) result = stopped;
  }
  if (spans_ != nullptr) {
    if (auto stopped = spans_->Shutdown(ctx); !stopped) result = stopped;
  }
  return result;
}

}  // namespace velmar::observability
