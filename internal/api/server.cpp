#include "internal/api/server.h"

#include <algorithm>
#include <string>
#include <memory>
#include <utility>

#include "internal/api/cross_origin.h"
#include "internal/api/diagnostics_split.h"
#include "internal/api/fetch_metadata.h"
#include "internal/api/host_check.h"
#include "internal/api/http_observability.h"
#include "internal/api/json_compression.h"
#include "internal/api/json_response.h"
#include "internal/api/request_logging.h"
#include "internal/api/route_order.h"
#include "internal/api/static_files.h"

namespace velmar::api {
namespace {

httpserver::Handler routerHandler(std::shared_ptr<httpserver::Router> router) {
  return [router = std::move(router)](httpserver::Request& r, httpserver::ResponseWriter& w) {
    router->ServeHTTP(r, w);
  };
}

// Without a diagnostics handler the diagnostics paths reach an empty router: unknown (404).
httpserver::Handler diagnosticsRoutes(const httpserver::Handler& given) {
  return given ? given : routerHandler(std::make_shared<httpserver::Router>());
}

}  // namespace

Server::Server(ServerOptions options) : options_(std::move(options)) {}

base::Result<httpserver::Handler> Server::Routes() {
  auto router = std::make_shared<httpserver::Router>();
  VELMAR_TRY(registerRoutes(*router));
  return withMiddleware(routerHandler(std::move(router)));
}

std::vector<Route> Server::routeTable() const {
  // The health check answers the same bytes every time; probes call it often.
  std::vector<Route> rows{{"GET /health", [](httpserver::Request&, httpserver::ResponseWriter& w) {
                             static const std::string kHealthy = R"({"status":"ok"})";
                             writeJSONText(w, 200, kHealthy);
                           }}};
  for (const std::shared_ptr<RouteGroup>& group : options_.Groups) {
    for (Route& route : group->Routes()) {
      // The handler keeps its group alive for as long as the router holds it.
      rows.push_back({std::move(route.Pattern), [group, handle = std::move(route.Handle)](
                                                    httpserver::Request& r, httpserver::ResponseWriter& w) { handle(r, w); },
                      route.BodyLimit});
    }
  }
  if (options_.StaticFiles != nullptr) {
    auto site = std::make_shared<const StaticSite>(*options_.StaticFiles, options_.StaticFileEncodings);
    rows.push_back({"GET /", [site](httpserver::Request& r, httpserver::ResponseWriter& w) { site->Serve(r, w); }});
  }
  // Each row's place looked up once, not at every comparison; a pattern outside the table sorts
  // last, where registerRoutes refuses it.
  std::vector<std::pair<size_t, Route>> placed;
  placed.reserve(rows.size());
  for (Route& route : rows) {
    const size_t place = routePosition(route.Pattern).value_or(RouteOrder().size());
    placed.emplace_back(place, std::move(route));
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  rows.clear();
  for (auto& [place, route] : placed) rows.push_back(std::move(route));
  return rows;
}

base::Status Server::registerRoutes(httpserver::Router& router) const {
  for (Route& row : routeTable()) {
    if (!routePosition(row.Pattern)) {
      return base::Fail("route \"" + row.Pattern + "\" is not in the API's route table");
    }
    VELMAR_TRY(router.RegisterWithBodyLimit(row.Pattern, row.BodyLimit, std::move(row.Handle)));
  }
  return base::Ok();
}

httpserver::Handler Server::withMiddleware(httpserver::Handler router) const {
  // The diagnostics keep their own origin rules, stricter than the general layers in all but the
  // development server's and the desktop window's origins, which they must serve.
  httpserver::Handler main = withFetchMetadata(withCrossOrigin(std::move(router)));
  httpserver::Handler split = withDiagnosticsSplit(diagnosticsRoutes(options_.Diagnostics), std::move(main));
  httpserver::Handler compressed = withCompressedJSON(std::move(split));
  return withHTTPObservability(
      withRequestLogging(withHostCheck(std::move(compressed), options_.ListenAddress), options_.Logger,
                         options_.Clock != nullptr ? *options_.Clock : base::SystemClock()),
      options_.Observability);
}

}  // namespace velmar::api
