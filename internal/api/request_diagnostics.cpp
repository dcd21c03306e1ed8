/*
 * Settles which diagnostics capture level a request may have and leaves it in the request's
 * context. The level is checked by name first; only "detail" goes on to the same-machine test,
 * which looks at the peer address, then Host, then Origin, and stops at the first that fails. Host
 * and Origin go through the same authority parser, so both follow one syntax. The functions share
 * no state, and a refusal is written before false comes back.
 */
#include "internal/api/request_diagnostics.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "internal/api/error_response.h"
#include "internal/api/loopback_host.h"
#include "internal/base/error.h"
#include "internal/base/text.h"
#include "internal/gateway/diagnostics.h"
#include "internal/platform/shell_origins.h"

namespace velmar::api {
namespace {

const base::Error kErrInvalidCapture = base::Error::Sentinel("诊断采集级别无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrDetailNotLocal =
    base::Error::Sentinel("请在本机应用中为本次运行开启详细诊断。", base::ErrorKind::kPermissionDenied);

// Empty text gives true, so "localhost:" has an empty port rather than a bad one. The unsigned
// char parameter matters because isdigit is undefined for negative values.
bool allDigits(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The port of a "host:port" authority ("" when there is none); nullopt when the text after the
// host is not ":" and digits.
std::optional<std::string_view> authorityPort(std::string_view authority) {
  // host_end is the index just past the host. For "[::1]:8765" the bracket is at 4, so host_end
  // becomes 5 and the rest is ":8765"; the colons inside the brackets are never taken for the
  // port's.
  size_t host_end = 0;
  if (authority.starts_with('[')) {
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return std::nullopt;
    ++host_end;
  } else {
    host_end = authority.rfind(':');
    if (host_end == std::string_view::npos) return std::string_view{};
  }
  std::string_view rest = authority.substr(host_end);
  if (rest.empty()) return std::string_view{};
  if (rest.front() != ':' || !allDigits(rest.substr(1))) return std::nullopt;
  return rest.substr(1);
}

// An authority alone: a host and an optional port, nothing before or after them.
bool bareLoopbackAuthority(std::string_view authority) {
  if (authority.empty() || authority.find_first_of("@/?#\\ ") != std::string_view::npos) return false;
  if (!authorityPort(authority)) return false;
  return loopbackHost(hostName(authority));
}

bool loopbackPeer(std::string_view remote_addr) {
  // The last colon splits off the port, so "[::1]:50000" gives "[::1]" and "50000".
  const size_t colon = remote_addr.rfind(':');
  if (colon == std::string_view::npos || !allDigits(remote_addr.substr(colon + 1))) return false;
  std::string_view host = remote_addr.substr(0, colon);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  // A name is no literal, even "localhost".
  return host != "" && base::ToLowerASCII(host) != "localhost" && loopbackHost(host);
}

bool localOrigin(std::string_view origin, std::string_view host) {
  // The desktop window's own pages name no port of ours; the peer and Host checks still hold.
  if (platform::IsShellPageOrigin(origin)) return true;
  std::string_view authority;
  if (origin.starts_with("http://")) {
    authority = origin.substr(7);
  } else if (origin.starts_with("https://")) {
    authority = origin.substr(8);
  } else {
    return false;
  }
  if (!bareLoopbackAuthority(authority)) return false;
  return authority == host || authorityPort(authority) == std::optional<std::string_view>("5173");
}

}  // namespace

bool localDiagnosticsRequest(const httpserver::Request& r) {
  if (!loopbackPeer(r.RemoteAddr())) return false;
  // A loopback peer is not enough: a page under a DNS name re-pointed at this machine also
  // connects from loopback, but its Host still carries that name.
  const std::string host = r.Headers().Get("Host");
  if (!bareLoopbackAuthority(host)) return false;
  const std::string origin = r.Headers().Get("Origin");
  return origin.empty() || localOrigin(origin, host);
}

bool requestDiagnostics(httpserver::ResponseWriter& w, httpserver::Request& r, std::string_view capture) {
  const std::string_view level = capture.empty() ? kCaptureSummary : capture;
  if (level != kCaptureSummary && level != kCaptureDetail) {
    writeError(w, kErrInvalidCapture);
    return false;
  }
  if (level == kCaptureDetail && !localDiagnosticsRequest(r)) {
    writeError(w, kErrDetailNotLocal);
    return false;
  }
  // The context changes only after both checks, so a refused request keeps the one it came with.
  r.SetContext(gateway::WithDiagnostics(r.Context(), level));
  return true;
}

}  // namespace velmar::api
