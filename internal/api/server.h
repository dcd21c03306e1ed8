// Server: the local API's request handler, the middleware chain in front of the route groups the
// program hands it.
//
// The chain of a request, outermost first: request observation (http_observability.h) → request
// logging (request_logging.h) → the Host check (host_check.h) → JSON compression
// (json_compression.h) → the diagnostics split (diagnostics_split.h) → the fetch-metadata layer
// (fetch_metadata.h) → the cross-origin layer (cross_origin.h) → the router → the handler.
// Diagnostics requests skip both origin layers: the diagnostics apply their own same-machine rules
// (request_diagnostics.h).
// The router holds the health check ("GET /health") and every group's routes (each with its own
// body limit) in the order of the API's route table (route_order.h), then "GET /" for the embedded
// web UI when static files are given.
//
// Ownership: the server shares its groups with the handler Routes returns; the static file trees
// are borrowed and must outlive both.
// Thread-safety: Routes and routeTable may run from any thread; the handler Routes returns serves
// requests concurrently.
#pragma once

#include <string>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/base/clock.h"
#include "internal/base/result.h"
#include "internal/httpserver/response_writer.h"
#include "internal/httpserver/router.h"
#include "internal/logging/logger.h"
#include "internal/observability/service.h"
#include "internal/resources/embedded_files.h"

namespace velmar::api {

struct ServerOptions {
  logging::Logger Logger = logging::Default();  // receives the request log
  // The configured listening address, "VELMAR_HOST:VELMAR_PORT": a Host naming it is accepted
  // besides the loopback names, so that a deliberately configured address keeps working.
  std::string ListenAddress;
  // The embedded web UI; without it "GET /" is not routed.
  const resources::EmbeddedFS* StaticFiles = nullptr;
  // Compressed copies of StaticFiles' files (static_files.h); without them every file is sent as
  // it is.
  const resources::EmbeddedFS* StaticFileEncodings = nullptr;
  RouteGroups Groups;
  // Observes every API request as a span or a tracked stream; null: unobserved. Borrowed.
  observability::Service* Observability = nullptr;
  // What the diagnostics split hands the diagnostics paths to (it applies its own same-machine
  // and cross-origin rules); absent: every diagnostics path is unknown (404).
  httpserver::Handler Diagnostics;
  // What the request log measures durations on; null: base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

class Server {
 public:
  explicit Server(ServerOptions options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The request handler: withMiddleware around a router filled by registerRoutes. Fails when a
  // route does not register: a pattern outside the route table, a malformed one, or two groups
  // claiming one (programming errors).
  base::Result<httpserver::Handler> Routes();

  // The health check and every group's routes in route-table order, then "GET /" when static
  // files are set.
  std::vector<Route> routeTable() const;
  // The two halves of Routes, apart so that tests can serve routes of their own behind the same
  // chain.
  base::Status registerRoutes(httpserver::Router& router) const;
  httpserver::Handler withMiddleware(httpserver::Handler router) const;

 private:
  ServerOptions options_;
};

}  // namespace velmar::api
