// Where OTLP export goes: the check of the standard OTLP environment variables before export
// starts (collectors on other machines only over HTTPS, only the HTTP/protobuf protocol), and the
// addresses and headers the two exporters send to.
//
// The addresses come only from the environment; the settings only switch export on.
//
// Thread-safety: pure functions (the environment is read through the EnvLookup given).
#pragma once

#include <chrono>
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

// One exporter's destination and how it is sent there.
struct OTLPTarget {
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Headers;
  bool Gzip = false;                    // bodies sent gzip-compressed
  std::chrono::milliseconds Timeout{};  // of each export request; 0 keeps the exporter's own
  std::string CertificateFile;          // PEM: the certificates that may sign the collector's
  std::string ClientCertificateFile;    // PEM: this program's certificate, for mutual TLS
  std::string ClientKeyFile;            // PEM: its private key

  bool operator==(const OTLPTarget&) const = default;
};

// The destinations of spans ("traces") and metrics ("metrics") after validateOTLPEndpoints: a
// signal's own endpoint unchanged, else the general endpoint with "/v1/traces" or "/v1/metrics"
// added; the headers of OTEL_EXPORTER_OTLP_HEADERS with the signal's own
// (OTEL_EXPORTER_OTLP_TRACES_HEADERS, ...) over them, "key=value" pairs separated by commas, values
// percent-decoded. The other settings come from the signal's variable when it is set, else the
// general one (OTEL_EXPORTER_OTLP_TRACES_COMPRESSION over OTEL_EXPORTER_OTLP_COMPRESSION, ...):
// COMPRESSION "gzip" compresses (any other value sends the bytes as they are); TIMEOUT is a
// positive whole number of milliseconds (other values are ignored); CERTIFICATE,
// CLIENT_CERTIFICATE and CLIENT_KEY name PEM files.
OTLPTarget otlpTarget(const httpclient::EnvLookup& env, std::string_view signal);

// The attributes of OTEL_RESOURCE_ATTRIBUTES ("key=value,..." with percent-decoded values); a pair
// without "=" or with an empty key is skipped.
std::vector<std::pair<std::string, std::string>> resourceAttributesFromEnv(const httpclient::EnvLookup& env);

}  // namespace velmar::observability
