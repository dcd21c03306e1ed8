/*
 * Builds the client API group and turns its route table into routes. The constructor moves the
 * shared dependencies in, so handlers reach them as members; Routes() then binds each table row to
 * this object. Patterns ending in a slash go to a dispatcher that picks the action itself.
 */
#include "internal/api/conversations/client_routes.h"

#include <utility>

namespace velmar::api::conversations {

ClientRoutes::ClientRoutes(ClientRoutesDeps deps)
    : settings_(std::move(deps.Settings)),
      conversations_(std::move(deps.Conversations)),
      employees_(std::move(deps.Employees)),
      turns_(std::move(deps.Turns)),
      turn_history_(std::move(deps.TurnHistory)),
      runs_(std::move(deps.Runs)),
      events_(std::move(deps.Events)),
      tracker_(std::move(deps.Tracker)),
      gateway_(std::move(deps.Gateway)),
      team_namer_(std::move(deps.TeamNamer)),
      hiring_(std::move(deps.Hiring)),
      clock_(deps.Clock != nullptr ? deps.Clock : &base::SystemClock()) {}

std::vector<Route> ClientRoutes::Routes() {
  std::vector<Route> routes;
  for (const RouteRow& row : routeRows()) {
    // The lambda holds a bare this, so the group has to outlive the routes it hands out.
    routes.push_back(
        {std::string(row.Pattern), [this, handle = row.Handle](auto& r, auto& w) { (this->*handle)(r, w); }});
  }
  return routes;
}

std::span<const ClientRoutes::RouteRow> ClientRoutes::routeRows() {
  // Static storage keeps the returned span valid after the call.
  static constexpr RouteRow kRoutes[] = {
      {"GET /v1/conversations", &ClientRoutes::handleListConversations},
      {"POST /v1/conversations", &ClientRoutes::handleCreateConversation},
      {"GET /v1/conversations/", &ClientRoutes::handleConversationAction},
      {"POST /v1/conversations/", &ClientRoutes::handleConversationAction},
      {"POST /v1/runs", &ClientRoutes::handleCreateRun},
      {"POST /v1/runs/", &ClientRoutes::handleRunAction},
      {"GET /v1/runs/", &ClientRoutes::handleRunAction},
  };
  return kRoutes;
}

}  // namespace velmar::api::conversations
