#include "internal/observability/otlp_endpoints.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "internal/base/text.h"
#include "internal/httpclient/url.h"

namespace velmar::observability {
namespace {

constexpr std::array<std::string_view, 3> kEndpointVars = {"OTEL_EXPORTER_OTLP_ENDPOINT",
                                                           "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT",
                                                           "OTEL_EXPORTER_OTLP_METRICS_ENDPOINT"};
constexpr std::array<std::string_view, 3> kInsecureVars = {"OTEL_EXPORTER_OTLP_INSECURE",
                                                           "OTEL_EXPORTER_OTLP_TRACES_INSECURE",
                                                           "OTEL_EXPORTER_OTLP_METRICS_INSECURE"};
constexpr std::array<std::string_view, 3> kProtocolVars = {"OTEL_EXPORTER_OTLP_PROTOCOL",
                                                           "OTEL_EXPORTER_OTLP_TRACES_PROTOCOL",
                                                           "OTEL_EXPORTER_OTLP_METRICS_PROTOCOL"};

std::string lookup(const httpclient::EnvLookup& env, std::string_view name) {
  if (!env) return "";
  return env(name).value_or("");
}

// "localhost" exactly (a name written in capitals may resolve elsewhere through a hosts file
// entry of its own), or a loopback address literal.
bool localHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // An IPv4 loopback address written as an IPv6-mapped one.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

// The same words Go's strconv.ParseBool takes as true; everything else is false.
bool trueFlag(std::string_view value) {
  return value == "1" || value == "t" || value == "T" || value == "TRUE" || value == "true" || value == "True";
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes decoded; a "%" not followed by two hexadecimal digits stays as written.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      const int hi = hexDigit(text[i + 1]);
      const int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> keyValueList(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view item : base::Split(text, ',')) {
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(base::TrimSpace(item.substr(0, eq)));
    if (key.empty()) continue;
    out.emplace_back(std::move(key), percentDecode(base::TrimSpace(item.substr(eq + 1))));
  }
  return out;
}

// A whole number above 0 written in decimal digits alone.
std::optional<int64_t> positiveMilliseconds(std::string_view text) {
  text = base::TrimSpace(text);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

}  // namespace

base::Status validateOTLPEndpoints(const httpclient::EnvLookup& env) {
  bool any_remote = false;
  for (std::string_view name : kEndpointVars) {
    const std::string value = lookup(env, name);
    if (value.empty()) continue;
    auto url = httpclient::ParseURL(value);
    if (!url) return base::Fail(std::string(name) + ": " + url.error().Text());
    if (url->host.empty()) return base::Fail(std::string(name) + " has no host");
    if (!url->user_info.empty() || !url->raw_query.empty() || !url->fragment.empty() ||
        value.find('#') != std::string::npos || value.find('?') != std::string::npos) {
      return base::Fail(std::string(name) + " carries user information, a query or a fragment");
    }
    const bool local = localHost(url->Hostname());
    if (!local) any_remote = true;
    // ParseURL lower-cases the scheme; only the exact spelling counts here.
    const std::string scheme = value.substr(0, value.find(':'));
    if (!(scheme == "https" || (scheme == "http" && local))) {
      return base::Fail(std::string(name) + " must use https towards another machine");
    }
  }
  const bool general = !lookup(env, kEndpointVars[0]).empty();
  const bool traces = !lookup(env, kEndpointVars[1]).empty();
  const bool metrics = !lookup(env, kEndpointVars[2]).empty();
  if (!general && !traces && !metrics) return base::Fail("no OTLP endpoint is set");
  if (!general && !(traces && metrics)) return base::Fail("both the traces and the metrics endpoint are needed");
  if (any_remote) {
    for (std::string_view name : kInsecureVars) {
      if (trueFlag(lookup(env, name))) return base::Fail(std::string(name) + " is refused towards another machine");
    }
  }
  for (std::string_view name : kProtocolVars) {
    if (const std::string value = lookup(env, name); !value.empty() && value != "http/protobuf") {
      return base::Fail(std::string(name) + " must be http/protobuf");
    }
  }
  return {};
}

OTLPTarget otlpTarget(const httpclient::EnvLookup& env, std::string_view signal) {
  const std::string upper = signal == "traces" ? "TRACES" : "METRICS";
  // The signal's own variable when set, else the general one.
  const auto setting = [&](std::string_view name) {
    std::string own = lookup(env, "OTEL_EXPORTER_OTLP_" + upper + "_" + std::string(name));
    return own.empty() ? lookup(env, "OTEL_EXPORTER_OTLP_" + std::string(name)) : own;
  };
  OTLPTarget target;
  target.Gzip = base::TrimSpace(setting("COMPRESSION")) == "gzip";
  if (const std::optional<int64_t> ms = positiveMilliseconds(setting("TIMEOUT"))) {
    target.Timeout = std::chrono::milliseconds(*ms);
  }
  target.CertificateFile = setting("CERTIFICATE");
  target.ClientCertificateFile = setting("CLIENT_CERTIFICATE");
  target.ClientKeyFile = setting("CLIENT_KEY");
  if (std::string own = lookup(env, "OTEL_EXPORTER_OTLP_" + upper + "_ENDPOINT"); !own.empty()) {
    target.URL = own;
  } else {
    std::string base = lookup(env, "OTEL_EXPORTER_OTLP_ENDPOINT");
    while (!base.empty() && base.back() == '/') base.pop_back();
    target.URL = base + "/v1/" + std::string(signal);
  }
  auto headers = keyValueList(lookup(env, "OTEL_EXPORTER_OTLP_HEADERS"));
  for (auto& [key, value] : keyValueList(lookup(env, "OTEL_EXPORTER_OTLP_" + upper + "_HEADERS"))) {
    std::erase_if(headers, [&](const auto& h) { return base::ToLowerASCII(h.first) == base::ToLowerASCII(key); });
    headers.emplace_back(key, value);
  }
  target.Headers = std::move(headers);
  return target;
}

std::vector<std::pair<std::string, std::string>> resourceAttributesFromEnv(const httpclient::EnvLookup& env) {
  return keyValueList(lookup(env, "OTEL_RESOURCE_ATTRIBUTES"));
}

}  // namespace velmar::observability
