// Where OTLP export goes: the check of the standard OTLP environment variables before export
// starts (collectors on other machines only over HTTPS, only the HTTP/protobuf protocol), and the
// addresses and headers the two exporters send to.
//
// The addresses come only from the environment; the settings only switch export on.
//
// Thread-safety: pure functions (the environment is read through the EnvLookup given).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "internal/httpclient/proxy.h"

namespace velmar::observability {

// Ok when the environment names a collector export may use. Fails, stopping at the first problem,
// when an endpoint does not parse, carries user information, a query or a fragment, has no host,
// uses plain HTTP towards another machine; when no endpoint, or only one signal's endpoint without
// the general one, is set; when plain HTTP is asked for with a collector on another machine; or
// when a protocol other than "http/protobuf" is named. The texts are for the log only.
base::Status validateOTLPEndpoints(const httpclient::EnvLookup& env);

// One exporter's destination: the full URL and the extra header fields.
struct OTLPTarget {
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Headers;
};

// The destinations of spans ("traces") and metrics ("metrics") after validateOTLPEndpoints: a
// signal's own endpoint unchanged, else the general endpoint with "/v1/traces" or "/v1/metrics"
// added; the headers of OTEL_EXPORTER_OTLP_HEADERS with the signal's own
// (OTEL_EXPORTER_OTLP_TRACES_HEADERS, ...) over them, "key=value" pairs separated by commas, values
// percent-decoded.
OTLPTarget otlpTarget(const httpclient::EnvLookup& env, std::string_view signal);

// The attributes of OTEL_RESOURCE_ATTRIBUTES ("key=value,..." with percent-decoded values); a pair
// without "=" or with an empty key is skipped.
std::vector<std::pair<std::string, std::string>> resourceAttributesFromEnv(const httpclient::EnvLookup& env);

}  // namespace velmar::observability
