#include "internal/api/server.h"

#include <map>
#include <memory>

#include "internal/api/json_response.h"
#include "internal/httpserver/router.h"

namespace velmar::api {

base::Result<httpserver::Handler> Server::Routes() {
  auto router = std::make_shared<httpserver::Router>();
  VELMAR_TRY(router->Register("GET /health", [this](auto& r, auto& w) { handleHealth(r, w); }));
  return httpserver::Handler([router](httpserver::Request& r, httpserver::ResponseWriter& w) { router->ServeHTTP(r, w); });
}

void Server::handleHealth(httpserver::Request&, httpserver::ResponseWriter& w) {
  writeJSON(w, 200, std::map<std::string, std::string>{{"status", "ok"}});
}

}  // namespace velmar::api
