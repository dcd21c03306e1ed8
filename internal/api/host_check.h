// The Host check of the local API, against DNS rebinding: a page of another site whose name was
// re-pointed at 127.0.0.1 reaches the API as the same origin, but its requests still name that site
// in their Host header. Only requests whose Host names this machine, or the address the API was
// configured to listen on, are served; any other (an empty Host included) is answered 403
// {"error":"host not allowed"}.
//
// Thread-safety: the handler may serve many requests at once.
#pragma once

#include <string>
#include <string_view>

#include "internal/httpserver/response_writer.h"

namespace velmar::api {

// True when host (a Host header: name, optional port, IPv6 in brackets) has a name that passes
// loopbackHost, or equals configured_addr ("VELMAR_HOST:VELMAR_PORT") ignoring letter case. An
// empty host is never allowed.
bool hostAllowed(std::string_view host, std::string_view configured_addr);

// Answers requests whose Host is not allowed and hands the others to next.
httpserver::Handler withHostCheck(httpserver::Handler next, std::string configured_addr);

}  // namespace velmar::api
