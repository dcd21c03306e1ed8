// The split in front of the main API: the diagnostics paths ("/api/observability",
// "/api/observability/..." and "/api/settings/observability") go to the diagnostics handler, which
// keeps its own same-machine and cross-origin rules; every other request goes on to the main API
// and its origin layers.
// Thread-safety: the handler may serve many requests at once.
#pragma once

#include <string_view>

#include "internal/httpserver/response_writer.h"

namespace velmar::api {

bool isDiagnosticsPath(std::string_view path);

httpserver::Handler withDiagnosticsSplit(httpserver::Handler diagnostics, httpserver::Handler main);

}  // namespace velmar::api
