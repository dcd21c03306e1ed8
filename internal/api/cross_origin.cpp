/*
 * Wraps a handler in three ordered steps: headers for shell pages, the answer to OPTIONS, then the
 * origin check. The headers come first so that a shell page's preflight answer carries them too.
 */
#include "internal/api/cross_origin.h"

#include <string>
#include <utility>

#include "internal/api/error_response.h"
#include "internal/api/request_errors.h"
#include "internal/base/text.h"
#include "internal/platform/shell_origins.h"

namespace velmar::api {
namespace {

// The comparison is case-sensitive, so "get" counts as state-changing and gets the stricter check.
bool safeMethod(std::string_view method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

}  // namespace

bool originAllowed(std::string_view origin, std::string_view host) {
  const std::string normalized = base::LowerTrimmed(origin);
  return normalized.empty() || platform::IsShellPageOrigin(normalized) ||
         normalized == base::ToLowerASCII("http://" + std::string(host));
}

httpserver::Handler withCrossOrigin(httpserver::Handler next) {
  return [next = std::move(next)](httpserver::Request& r, httpserver::ResponseWriter& w) {
    const std::string origin = r.Headers().Get("Origin");
    if (const std::string normalized = base::LowerTrimmed(origin); platform::IsShellPageOrigin(normalized)) {
      httpserver::Header& h = w.Headers();
      h.Set("Access-Control-Allow-Origin", normalized);
      // The answer differs by origin, so caches must not share it between origins.
      h.Add("Vary", "Origin");
      h.Set("Access-Control-Allow-Headers", "Content-Type");
      h.Set("Access-Control-Allow-Methods", "GET,POST,PUT,PATCH,DELETE,OPTIONS");
    }
    if (r.Method() == "OPTIONS") {
      w.WriteHeader(204);
      return;
    }
    if (!safeMethod(r.Method()) && !originAllowed(origin, r.Host())) {
      writeError(w, kErrOriginNotAllowed);
      return;
    }
    next(r, w);
  };
}

}  // namespace velmar::api
