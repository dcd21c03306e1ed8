/*
 * Wraps a handler so that a request reaches it only after its Host header has passed two tests.
 * The first is purely one of form and rejects what is not a single name or bracketed address with
 * an optional port; the second compares the host with the loopback names and the configured
 * address. Nothing is kept between requests.
 */
#include "internal/api/host_check.h"

#include <algorithm>
#include <utility>

#include "internal/api/error_response.h"
#include "internal/api/loopback_host.h"
#include "internal/api/request_errors.h"
#include "internal/base/text.h"

namespace velmar::api {
namespace {

// True for empty text, so callers test for emptiness themselves.
bool AllOf(std::string_view text, bool (*allowed)(char)) {
  return std::ranges::all_of(text, allowed);
}

// ASCII classes by hand: every request's Host passes here, and the C library's classifiers are a
// call each through the locale's tables.
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool NameCharacter(char c) { return Letter(c) || Digit(c) || c == '.' || c == '-' || c == '_'; }
bool AddressCharacter(char c) {
  return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool Port(std::string_view port) { return !port.empty() && port.size() <= 5 && AllOf(port, Digit); }

}  // namespace

bool singleAuthority(std::string_view host) {
  std::string_view name = host;
  std::string_view rest;
  if (host.starts_with('[')) {
    // For "[::1]:8765" close is 4, name becomes "::1" and rest ":8765". An unclosed bracket is
    // refused.
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    rest = host.substr(close + 1);
    if (name.empty() || !AllOf(name, AddressCharacter)) return false;
  } else {
    // Splits at the first colon, so an unbracketed "::1" leaves an empty name and is refused.
    if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
      name = host.substr(0, colon);
      rest = host.substr(colon);
    }
    if (name.empty() || !AllOf(name, NameCharacter)) return false;
  }
  // What follows the name must be nothing or a full port: "localhost:" and "[::1]x" both fail.
  return rest.empty() || (rest.front() == ':' && Port(rest.substr(1)));
}

bool hostAllowed(std::string_view host, std::string_view configured_addr) {
  if (!singleAuthority(host)) return false;
  return loopbackHost(hostName(host)) || base::EqualFoldASCII(host, configured_addr);
}

httpserver::Handler withHostCheck(httpserver::Handler next, std::string configured_addr) {
  return [next = std::move(next), configured_addr = std::move(configured_addr)](httpserver::Request& r,
                                                                                httpserver::ResponseWriter& w) {
    if (!hostAllowed(r.Host(), configured_addr)) {
      writeError(w, kErrHostNotAllowed);
      return;
    }
    next(r, w);
  };
}

}  // namespace velmar::api
