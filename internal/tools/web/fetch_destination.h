// Where web_fetch may go without asking: in "default" mode a page may not lead an agent into this
// machine or the local network (the program's own API included) unless the user allows it.
//
// localNetworkGuard is web_fetch's destination check (http_get.h), made for one call. For each hop
// it resolves the host (an IP address stands for itself); when any of its addresses is local
// (isLocalNetworkAddress), the hop needs a grant of kind
// "network" for the host in lower case, without port (domain patterns as permission_domain.h
// reads them); without one the fetch ends with a permission request for exactly that resource.
// Without a proxy the connection then goes to the addresses that were checked, so that a second
// resolution cannot lead elsewhere. Through a proxy the proxy connects: the host is still checked
// when it resolves here, and a host that does not resolve here is left to the proxy.
//
// Thread-safety: pure functions; a resolver may be called from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/permission_record.h"
#include "internal/tools/web/http_get.h"

namespace velmar::tools::web {

// Whether ip (an IPv4 or IPv6 address in text form) lies in a special-purpose range rather than
// the public internet: loopback (127.0.0.0/8, ::1), private (10.0.0.0/8, 172.16.0.0/12,
// 192.168.0.0/16, fc00::/7), link-local (169.254.0.0/16, fe80::/10), unspecified (0.0.0.0/8, ::),
// shared address space (100.64.0.0/10), IETF assignments (192.0.0.0/24), benchmarking
// (198.18.0.0/15) or reserved (240.0.0.0/4); an IPv4 address written as IPv6, mapped
// (::ffff:a.b.c.d) or NAT64 (64:ff9b::a.b.c.d), counts as the IPv4 address. Text that is no IP
// address is not local.
bool isLocalNetworkAddress(std::string_view ip);

// The IP addresses (text form) a host name resolves to, or the resolver's error ("lookup HOST:
// REASON"); returns the context's error as soon as the context ends.
using HostResolver =
    std::function<base::Result<std::vector<std::string>>(const base::Context&, const std::string& host)>;

// The system's resolver (getaddrinfo). A lookup that outlives its caller's context finishes on a
// thread of its own and is dropped.
HostResolver systemHostResolver();

// The destination check of one web_fetch call in "default" mode, with that call's grants.
FetchDestinationCheck localNetworkGuard(std::vector<domain::PermissionResource> grants,
                                        HostResolver resolver);

}  // namespace velmar::tools::web
