// RouteGroup: the endpoints of one subsystem as the local API serves them.
//
// A subsystem's endpoints live in its own package as one group (routes.{h,cpp}) that takes what its
// handlers use at construction, in a dependency record of narrow interfaces; the program lists the
// groups it serves and hands them to the Server (server.h). A group never reaches another group or
// the server: what two groups share is a service both are given.
//
// Ownership: the server shares each group with the handlers built from it, so a group lives as long
// as the request handler that Server::Routes returned.
// Thread-safety: Routes is called once per Server::Routes, before serving; the handlers it gives run
// from any thread, concurrently.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api {

// One route: a pattern of the API's route table (route_order.h), its handler and the most a
// request's body may hold (httpserver::Router::RegisterWithBodyLimit).
struct Route {
  std::string Pattern;
  httpserver::Handler Handle;
  uint64_t BodyLimit = httpserver::kDefaultMaxBodyBytes;
};

class RouteGroup {
 public:
  virtual ~RouteGroup() = default;
  // The group's routes, in any order: the server places them by the route table.
  virtual std::vector<Route> Routes() = 0;
};

using RouteGroups = std::vector<std::shared_ptr<RouteGroup>>;

}  // namespace velmar::api
