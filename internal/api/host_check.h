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

// Whether host is one authority: a name (letters, digits, ".", "-", "_") or an IPv6 address in
// brackets, then optionally ":" and 1 to 5 port digits.
bool singleAuthority(std::string_view host);

// True when host is a singleAuthority and either its name passes loopbackHost or it equals
// configured_addr ("VELMAR_HOST:VELMAR_PORT") ignoring letter case. Anything else is never
// allowed: an empty host, a list ("127.0.0.1:8765, evil.example"), blanks, userinfo ("a@b").
bool hostAllowed(std::string_view host, std::string_view configured_addr);

// Answers requests whose Host is not allowed and hands the others to next.
httpserver::Handler withHostCheck(httpserver::Handler next, std::string configured_addr);

}  // namespace velmar::api
