/*
 * Classifies hosts by parsing their text, without any name lookup.
 */
#include "internal/api/loopback_host.h"

#include <arpa/inet.h>

#include <string>

#include "internal/base/text.h"

namespace velmar::api {

bool loopbackHost(std::string_view host) {
  if (base::EqualFoldASCII(host, "localhost")) return true;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // A mapped address keeps its IPv4 octets in bytes 12 to 15.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::string_view hostName(std::string_view authority) {
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return authority;
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return authority;
    return authority.substr(1, close - 1);
  }
  const size_t colon = authority.find(':');
  // A second colon means a bare IPv6 address, so nothing is cut.
  if (colon == std::string_view::npos || authority.find(':', colon + 1) != std::string_view::npos) return authority;
  return authority.substr(0, colon);
}

}  // namespace velmar::api
