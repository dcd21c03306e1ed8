/*
 * Sorts each request into one of three paths: passed straight on, counted as a stream, or run
 * inside a span. The choice is made from the method, path, query and headers before the handler
 * runs, while route and status are read after it, since only then are they known. Scope guards
 * close the stream or the span on return and on exceptions alike.
 */
#include "internal/api/http_observability.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "internal/api/diagnostics_split.h"
#include "internal/api/request_logging.h"
#include "internal/observability/trace_context.h"

namespace velmar::api {
namespace {

std::string lower(std::string_view text) {
  // The cast to unsigned char below matters: std::tolower is undefined for negative values other
  // than EOF.
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool observed(const httpserver::Request& r) {
  if (isDiagnosticsPath(r.Path())) return false;
  if (r.Path() == "/health" || r.Method() == "OPTIONS") return false;
  return r.Path().starts_with("/api/") || r.Path().starts_with("/v1/");
}

// Calls done when it goes out of scope, also while an exception passes.
template <class F>
struct AtExit {
  F done;
  ~AtExit() { done(); }
};
template <class F>
AtExit(F) -> AtExit<F>;

// The route a span names: the matched pattern, or "unmatched" when no API route took the request.
// The web UI's catch-all "GET /" takes every path but names no API route.
std::string routeOf(const httpserver::Request& r) {
  if (r.Pattern().empty() || r.Pattern() == "GET /") return "unmatched";
  return r.Pattern();
}

}  // namespace

bool isLongLivedHTTPRequest(const httpserver::Request& r) {
  // Searched for, not compared, because Accept may list several types.
  if (lower(r.Headers().Get("Accept")).find("text/event-stream") != std::string::npos) return true;
  if (lower(r.Headers().Get("Upgrade")) == "websocket") return true;
  if (r.Path().ends_with("/stream")) return true;
  if (r.Path().ends_with("/events")) {
    const std::vector<std::string> stream = r.QueryValues("stream");
    // Only the first value counts and the match is exact: "stream=FALSE" is still a stream.
    return stream.empty() || stream.front() != "false";
  }
  return false;
}

std::string observedHTTPMethod(std::string_view method) {
  static constexpr std::string_view kStandard[] = {"GET",    "HEAD",    "POST",    "PUT",  "PATCH",
                                                   "DELETE", "CONNECT", "OPTIONS", "TRACE"};
  for (std::string_view known : kStandard) {
    if (method == known) return std::string(known);
  }
  return "OTHER";
}

httpserver::Handler withHTTPObservability(httpserver::Handler next, observability::Service* service) {
  if (service == nullptr) return next;
  return [next = std::move(next), service](httpserver::Request& r, httpserver::ResponseWriter& w) {
    if (!observed(r)) {
      next(r, w);
      return;
    }
    if (isLongLivedHTTPRequest(r)) {
      // TrackStream begins the count at once and returns the function that ends it, which the
      // guard calls.
      AtExit tracked{service->TrackStream()};
      next(r, w);
      return;
    }
    const std::string method = observedHTTPMethod(r.Method());
    base::Context parent = observability::ContextWithTraceparent(r.Context(), r.Headers().Get("traceparent"));
    auto [ctx, span] = observability::Start(
        service, parent, "HTTP " + method,
        {.Kind = "http", .Purpose = "http", .Attributes = {{"http.request.method", method}}});
    // Must come before next, so that the handler's own work is placed under this span.
    r.SetContext(ctx);
    loggingResponseWriter recorder(w);
    // Declared after span and recorder, so it runs while both still exist. A status of 0 means the
    // handler set none and is reported as 200.
    AtExit ended{[&] {
      const int status = recorder.status() == 0 ? 200 : recorder.status();
      span->SetAttributes({{"http.route", routeOf(r)},
                           {"http.response.status_code", status}});
      if (status >= 500) {
        span->End(observability::kStatusFailed, "internal", std::nullopt);
      } else {
        span->End(observability::kStatusSucceeded, "", std::nullopt);
      }
    }};
    next(r, recorder);
  };
}

}  // namespace velmar::api
