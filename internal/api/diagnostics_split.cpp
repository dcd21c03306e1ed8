/*
 * Chooses between two handlers by the request path alone; the returned closure owns both.
 */
#include "internal/api/diagnostics_split.h"

#include <utility>

namespace velmar::api {

bool isDiagnosticsPath(std::string_view path) {
  // The slash in the prefix keeps similar names out: "/api/observability/x" matches,
  // "/api/observability-x" does not.
  return path == "/api/observability" || path.starts_with("/api/observability/") ||
         path == "/api/settings/observability";
}

httpserver::Handler withDiagnosticsSplit(httpserver::Handler diagnostics, httpserver::Handler main) {
  return [diagnostics = std::move(diagnostics), main = std::move(main)](httpserver::Request& r,
                                                                        httpserver::ResponseWriter& w) {
    if (isDiagnosticsPath(r.Path())) {
      diagnostics(r, w);
    } else {
      main(r, w);
    }
  };
}

}  // namespace velmar::api
