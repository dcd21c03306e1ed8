// Server: the local API server, holding what every HTTP handler shares, and Routes, the request
// handler built from its route table.
//
// Ownership: the server borrows the store, which must outlive it.
// Thread-safety: Routes may be called once at start-up; the handler it returns serves requests
// concurrently.
#pragma once

#include "internal/base/result.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/store/store.h"

namespace velmar::api {

class Server {
 public:
  explicit Server(store::Store* store) : store_(store) {}

  // The request handler: the route table behind the server's middleware.
  base::Result<httpserver::Handler> Routes();

 private:
  void handleHealth(httpserver::Request& r, httpserver::ResponseWriter& w);

  store::Store* store_;
};

}  // namespace velmar::api
