#include "internal/tools/web/fetch_destination.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "internal/base/channel.h"
#include "internal/base/text.h"
#include "internal/httpclient/proxy.h"
#include "internal/toolapi/permission_coverage.h"
#include "internal/toolapi/permission_required.h"

namespace velmar::tools::web {
namespace {

// Every special-purpose IPv4 range that is not the public internet: "this network" 0.0.0.0/8,
// private 10/8, 172.16/12 and 192.168/16, shared address space 100.64.0.0/10 (carrier-grade NAT,
// also Tailscale-style overlays), loopback 127/8, link-local 169.254/16, IETF protocol assignments
// 192.0.0.0/24, benchmarking 198.18.0.0/15, and the reserved 240.0.0.0/4 (broadcast included).
bool IsLocalIPv4(const std::array<uint8_t, 4>& a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 || a[0] >= 240 ||          //
         (a[0] == 100 && (a[1] & 0xC0) == 64) ||                            // 100.64.0.0/10
         (a[0] == 169 && a[1] == 254) ||                                    //
         (a[0] == 172 && (a[1] & 0xF0) == 16) ||                            //
         (a[0] == 192 && a[1] == 168) ||                                    //
         (a[0] == 192 && a[1] == 0 && a[2] == 0) ||                         // 192.0.0.0/24
         (a[0] == 198 && (a[1] & 0xFE) == 18);                              // 198.18.0.0/15
}

bool ZeroBytes(const std::array<uint8_t, 16>& a, int from, int to) {
  for (int i = from; i < to; ++i) {
    if (a[i] != 0) return false;
  }
  return true;
}

// IPv6: the unspecified and loopback addresses, unique local fc00::/7, link-local fe80::/10, and
// an IPv4 address written as IPv6, mapped (::ffff:a.b.c.d) or through NAT64 (64:ff9b::a.b.c.d),
// counts as that IPv4 address.
bool IsLocalIPv6(const std::array<uint8_t, 16>& a) {
  const std::array<uint8_t, 4> v4 = {a[12], a[13], a[14], a[15]};
  if (ZeroBytes(a, 0, 10) && a[10] == 0xFF && a[11] == 0xFF) return IsLocalIPv4(v4);
  if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xFF && a[3] == 0x9B && ZeroBytes(a, 4, 12)) return IsLocalIPv4(v4);
  if (ZeroBytes(a, 0, 15) && (a[15] == 0 || a[15] == 1)) return true;  // :: and ::1
  return (a[0] & 0xFE) == 0xFC ||                                     // fc00::/7
         (a[0] == 0xFE && (a[1] & 0xC0) == 0x80);                     // fe80::/10
}

bool IsIPAddress(const std::string& text) {
  std::array<uint8_t, 16> buf{};
  return inet_pton(AF_INET, text.c_str(), buf.data()) == 1 ||
         inet_pton(AF_INET6, text.c_str(), buf.data()) == 1;
}

base::Result<std::vector<std::string>> LookUp(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list); rc != 0)
    return base::Fail("lookup " + host + ": " + gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(list, &freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        ai->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr);
    if (inet_ntop(ai->ai_family, raw, text, sizeof text) == nullptr) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
  }
  if (addresses.empty()) return base::Fail("lookup " + host + ": no address");
  return addresses;
}

}  // namespace

bool isLocalNetworkAddress(std::string_view ip) {
  const std::string text(ip);
  std::array<uint8_t, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return IsLocalIPv4(v4);
  std::array<uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return IsLocalIPv6(v6);
  return false;
}

HostResolver systemHostResolver() {
  return [](const base::Context& ctx, const std::string& host) -> base::Result<std::vector<std::string>> {
    if (auto err = ctx.Err()) return base::Fail(*err);
    // The addresses or the error, as two members rather than one Result: g++ 12 at -O2 takes the
    // vector inside a moved Result holding an error for one that may be uninitialised.
    struct Answer {
      std::vector<std::string> addresses;
      std::optional<base::Error> error;
    };
    // getaddrinfo cannot be interrupted: the lookup runs on its own thread so that the caller can
    // leave when its context ends, which no join could allow. Detached is safe: the thread holds
    // only its own copy of the host and a share of the channel, which it answers into whether or
    // not anyone still waits.
    auto answer = std::make_shared<base::Channel<Answer>>(1);
    std::thread([answer, host] {
      auto looked_up = LookUp(host);
      answer->TrySend(looked_up ? Answer{.addresses = std::move(*looked_up)} : Answer{.error = looked_up.error()});
    }).detach();
    std::optional<Answer> got = answer->Receive(ctx);
    if (!got) return base::Fail(*ctx.Err());
    if (got->error) return base::Fail(*got->error);
    return std::move(got->addresses);
  };
}

FetchDestinationCheck localNetworkGuard(std::vector<domain::PermissionResource> grants,
                                        HostResolver resolver) {
  return [grants = std::move(grants), resolver = std::move(resolver)](
             const base::Context& ctx, const FetchHop& hop) -> base::Result<std::vector<std::string>> {
    const bool literal = IsIPAddress(hop.Host);
    std::vector<std::string> addresses{hop.Host};
    if (!literal) {
      auto resolved = resolver(ctx, hop.Host);
      if (!resolved) {
        if (hop.Proxied && !ctx.Done()) return std::vector<std::string>();
        return base::Fail(base::Error::Wrap("Get " + base::Quote(httpclient::RedactURLPassword(hop.URL)),
                                            resolved.error()));
      }
      addresses = std::move(*resolved);
    }
    if (std::any_of(addresses.begin(), addresses.end(), isLocalNetworkAddress)) {
      const domain::PermissionResource wanted{.Kind = std::string(domain::kPermissionResourceNetwork),
                                              .Domain = hop.Host};
      const bool granted =
          std::any_of(grants.begin(), grants.end(), [&](const domain::PermissionResource& grant) {
            return toolapi::permissionResourceCovers(grant, wanted);
          });
      if (!granted) return base::Fail(toolapi::NewPermissionRequiredError({wanted}, ""));
    }
    if (literal || hop.Proxied) return std::vector<std::string>();
    return addresses;
  };
}

}  // namespace velmar::tools::web
