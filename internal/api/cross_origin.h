// The cross-origin layer of the main API. Browsers may call the API from another origin only from
// the desktop shell's own pages (platform::kShellPageOrigins), which the desktop pet's page uses:
// those get the cross-origin answer headers. Every OPTIONS request is answered 204 without a body,
// whatever its origin. A request that may change state (any method but GET, HEAD and OPTIONS) sent
// by a page of any other origin, one that is neither a shell page nor "http://" + the request's
// Host, is refused with 403 {"error":"origin not allowed"} and never reaches its handler, since a
// browser sends a simple form or text/plain POST to another site without asking first.
//
// Thread-safety: the handler may serve many requests at once.
#pragma once

#include <string_view>

#include "internal/httpserver/response_writer.h"

namespace velmar::api {

// True when a state-changing request with this Origin header may run: the origin is blank (not a
// browser page, or one the browser does not name), a shell page origin, or "http://" + host.
bool originAllowed(std::string_view origin, std::string_view host);

httpserver::Handler withCrossOrigin(httpserver::Handler next);

}  // namespace velmar::api
