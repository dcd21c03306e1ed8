#include "internal/observability/otlp_endpoints.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/observability/telemetry.h"

namespace velmar::observability {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

httpclient::EnvLookup lookupIn(const Env& env) {
  return [env](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

constexpr const char* kGeneral = "OTEL_EXPORTER_OTLP_ENDPOINT";
constexpr const char* kTraces = "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT";
constexpr const char* kMetrics = "OTEL_EXPORTER_OTLP_METRICS_ENDPOINT";

TEST(ValidateOTLPEndpoints, AcceptsOnlyCollectorsReachedSafely) {
  const struct {
    const char* what;
    Env env;
    bool accepted;
  } cases[] = {
      {"https on another machine", {{kGeneral, "https://collector.example:4318"}}, true},
      {"http on another machine", {{kGeneral, "http://collector.example:4318"}}, false},
      {"http to localhost", {{kGeneral, "http://localhost:4318"}}, true},
      {"http to 127.0.0.1", {{kGeneral, "http://127.0.0.1:4318"}}, true},
      {"http to another loopback address", {{kGeneral, "http://127.0.0.2:4318"}}, true},
      {"http to ::1", {{kGeneral, "http://[::1]:4318"}}, true},
      {"http to LOCALHOST", {{kGeneral, "http://LOCALHOST:4318"}}, false},
      {"a scheme in capitals", {{kGeneral, "HTTPS://collector.example:4318"}}, false},
      {"no endpoint", {}, false},
      {"empty endpoints", {{kGeneral, ""}, {kTraces, ""}}, false},
      {"only the traces endpoint", {{kTraces, "https://collector.example/v1/traces"}}, false},
      {"only the metrics endpoint", {{kMetrics, "https://collector.example/v1/metrics"}}, false},
      {"traces and metrics endpoints",
       {{kTraces, "https://collector.example/v1/traces"}, {kMetrics, "https://collector.example/v1/metrics"}},
       true},
      {"a signal endpoint over http to another machine",
       {{kGeneral, "https://collector.example"}, {kMetrics, "http://collector.example/v1/metrics"}},
       false},
      {"user information", {{kGeneral, "https://user:pass@collector.example:4318"}}, false},
      {"a query", {{kGeneral, "https://collector.example:4318?token=1"}}, false},
      {"a fragment", {{kGeneral, "https://collector.example:4318#part"}}, false},
      {"no scheme", {{kGeneral, "collector.example:4318"}}, false},
      {"no scheme before localhost", {{kGeneral, "localhost:4318"}}, false},
      {"insecure true with a remote https endpoint",
       {{kGeneral, "https://collector.example:4318"}, {"OTEL_EXPORTER_OTLP_INSECURE", "true"}},
       false},
      {"traces insecure 1 with a remote https endpoint",
       {{kGeneral, "https://collector.example:4318"}, {"OTEL_EXPORTER_OTLP_TRACES_INSECURE", "1"}},
       false},
      {"insecure true with a local endpoint",
       {{kGeneral, "http://127.0.0.1:4318"}, {"OTEL_EXPORTER_OTLP_INSECURE", "true"}},
       true},
      {"insecure yes counts as false",
       {{kGeneral, "https://collector.example:4318"}, {"OTEL_EXPORTER_OTLP_INSECURE", "yes"}},
       true},
      {"protocol grpc",
       {{kGeneral, "https://collector.example:4318"}, {"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}},
       false},
      {"protocol http/json",
       {{kGeneral, "https://collector.example:4318"}, {"OTEL_EXPORTER_OTLP_PROTOCOL", "http/json"}},
       false},
      {"metrics protocol grpc",
       {{kGeneral, "https://collector.example:4318"}, {"OTEL_EXPORTER_OTLP_METRICS_PROTOCOL", "grpc"}},
       false},
      {"an empty protocol counts as unset",
       {{kGeneral, "https://collector.example:4318"}, {"OTEL_EXPORTER_OTLP_PROTOCOL", ""}},
       true},
      {"protocol http/protobuf",
       {{kGeneral, "https://collector.example:4318"}, {"OTEL_EXPORTER_OTLP_PROTOCOL", "http/protobuf"}},
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateOTLPEndpoints(lookupIn(c.env)).has_value(), c.accepted) << c.what;
  }
}

TEST(OTLPTarget, AddsTheSignalPathToTheGeneralEndpointOnly) {
  const struct {
    Env env;
    std::string traces;
    std::string metrics;
  } cases[] = {
      {{{kGeneral, "http://127.0.0.1:4318"}}, "http://127.0.0.1:4318/v1/traces", "http://127.0.0.1:4318/v1/metrics"},
      {{{kGeneral, "https://c.example/otlp/"}}, "https://c.example/otlp/v1/traces",
       "https://c.example/otlp/v1/metrics"},
      {{{kGeneral, "https://c.example"}, {kTraces, "https://t.example/in"}}, "https://t.example/in",
       "https://c.example/v1/metrics"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(otlpTarget(lookupIn(c.env), "traces").URL, c.traces);
    EXPECT_EQ(otlpTarget(lookupIn(c.env), "metrics").URL, c.metrics);
  }
}

TEST(OTLPTarget, TakesHeadersWithTheSignalsOwnOverTheGeneralOnes) {
  const Env env = {{kGeneral, "https://c.example"},
                   {"OTEL_EXPORTER_OTLP_HEADERS", "api-key=a%20b, tenant=one,broken"},
                   {"OTEL_EXPORTER_OTLP_TRACES_HEADERS", "Tenant=two"}};
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(otlpTarget(lookupIn(env), "traces").Headers, (Headers{{"api-key", "a b"}, {"Tenant", "two"}}));
  EXPECT_EQ(otlpTarget(lookupIn(env), "metrics").Headers, (Headers{{"api-key", "a b"}, {"tenant", "one"}}));
}

TEST(OTLPTarget, TakesCompressionTimeOutAndCertificatesWithTheSignalsOwnOverTheGeneralOnes) {
  using namespace std::chrono_literals;
  const std::string p = "OTEL_EXPORTER_OTLP_";
  const struct {
    std::string name;
    Env env;
    bool gzip_traces, gzip_metrics;
    std::chrono::milliseconds timeout_traces, timeout_metrics;
  } cases[] = {
      {"nothing set", {}, false, false, 0ms, 0ms},
      {"general forms", {{p + "COMPRESSION", "gzip"}, {p + "TIMEOUT", "2500"}}, true, true, 2500ms, 2500ms},
      {"the signal's own over the general",
       {{p + "COMPRESSION", "gzip"},
        {p + "METRICS_COMPRESSION", "none"},
        {p + "TIMEOUT", "2500"},
        {p + "TRACES_TIMEOUT", " 40 "}},
       true,
       false,
       40ms,
       2500ms},
      {"only the signal's own",
       {{p + "TRACES_COMPRESSION", "gzip"}, {p + "METRICS_TIMEOUT", "7"}},
       true,
       false,
       0ms,
       7ms},
      {"values that are not a compression or a time-out",
       {{p + "COMPRESSION", "GZIP"},
        {p + "TRACES_TIMEOUT", "0"},
        {p + "METRICS_TIMEOUT", "-5"},
        {p + "TIMEOUT", "1s"}},
       false,
       false,
       0ms,
       0ms},
  };
  for (const auto& c : cases) {
    Env env = c.env;
    env[kGeneral] = "https://c.example";
    const OTLPTarget traces = otlpTarget(lookupIn(env), "traces");
    const OTLPTarget metrics = otlpTarget(lookupIn(env), "metrics");
    EXPECT_EQ(traces.Gzip, c.gzip_traces) << c.name;
    EXPECT_EQ(metrics.Gzip, c.gzip_metrics) << c.name;
    EXPECT_EQ(traces.Timeout, c.timeout_traces) << c.name;
    EXPECT_EQ(metrics.Timeout, c.timeout_metrics) << c.name;
  }

  const Env certificates = {{kGeneral, "https://c.example"},
                            {p + "CERTIFICATE", "/etc/ca.pem"},
                            {p + "CLIENT_CERTIFICATE", "/etc/me.pem"},
                            {p + "CLIENT_KEY", "/etc/me.key"},
                            {p + "METRICS_CERTIFICATE", "/etc/metrics-ca.pem"},
                            {p + "TRACES_CLIENT_KEY", "/etc/traces.key"}};
  const OTLPTarget traces = otlpTarget(lookupIn(certificates), "traces");
  const OTLPTarget metrics = otlpTarget(lookupIn(certificates), "metrics");
  EXPECT_EQ(
      std::vector<std::string>({traces.CertificateFile, traces.ClientCertificateFile, traces.ClientKeyFile}),
      std::vector<std::string>({"/etc/ca.pem", "/etc/me.pem", "/etc/traces.key"}));
  EXPECT_EQ(std::vector<std::string>(
                {metrics.CertificateFile, metrics.ClientCertificateFile, metrics.ClientKeyFile}),
            std::vector<std::string>({"/etc/metrics-ca.pem", "/etc/me.pem", "/etc/me.key"}));
}

TEST(TelemetryResource, KeepsTheProgramsAttributesOverTheEnvironments) {
  const Env env = {{"OTEL_RESOURCE_ATTRIBUTES", "service.name=x,team=y,host.arch=z"}};
  TelemetryResource resource = telemetryResource("1.5.0", lookupIn(env));
  std::map<std::string, std::string> attributes(resource.begin(), resource.end());
  EXPECT_EQ(resource.size(), 6u);
  EXPECT_EQ(attributes["service.name"], "velmar");
  EXPECT_EQ(attributes["service.version"], "1.5.0");
  EXPECT_EQ(attributes["os.type"], "linux");
  EXPECT_EQ(attributes["host.arch"], "amd64");
  EXPECT_EQ(attributes["team"], "y");
  EXPECT_EQ(attributes["service.instance.id"].size(), 36u);
}

}  // namespace
}  // namespace velmar::observability
