// The outermost layer of the local API: one span per ordinary API request ("HTTP " + method, kind
// and purpose "http"), ended with the matched route and the response status; a long-lived stream
// is counted and timed without a span. The diagnostics endpoints, the health check, OPTIONS and
// the web UI's files are served unobserved.
//
// The layer never writes to the response and never fails a request: a disabled service hands out
// inert spans, and a handler that throws still ends its span (or its stream) before the exception
// goes on.
//
// Thread-safety: the handler may serve many requests at once; the service must outlive it.
#pragma once

#include <string>
#include <string_view>

#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/observability/service.h"

namespace velmar::api {

// An event stream, a WebSocket upgrade, a path ending "/stream", or one ending "/events" unless
// its query says stream=false.
bool isLongLivedHTTPRequest(const httpserver::Request& r);

// The nine standard methods unchanged, anything else "OTHER", so span names stay bounded.
std::string observedHTTPMethod(std::string_view method);

// next observed through service (null: served unobserved).
httpserver::Handler withHTTPObservability(httpserver::Handler next, observability::Service* service);

}  // namespace velmar::api
