/*
 * Builds the web UI's route group: the constructor takes over the shared services, and Routes
 * turns a constant table of patterns and handler methods into callable routes. The conversation
 * patterns that end in a slash share one dispatcher across four HTTP methods, so a new action
 * below them needs no row here unless it wants a handler of its own, as the turn rewrite has.
 */
#include "internal/api/conversations/routes.h"

#include <utility>

namespace velmar::api::conversations {

// The clock is borrowed and must outlive this object; null is replaced here, so handlers can use
// clock_ unchecked. The other services are stored as given, and an optional one stays null.
ConversationRoutes::ConversationRoutes(ConversationRoutesDeps deps)
    : settings_(std::move(deps.Settings)),
      conversations_(std::move(deps.Conversations)),
      employees_(std::move(deps.Employees)),
      turns_(std::move(deps.Turns)),
      turn_history_(std::move(deps.TurnHistory)),
      runs_(std::move(deps.Runs)),
      self_reviews_(std::move(deps.SelfReviews)),
      events_(std::move(deps.Events)),
      engine_(std::move(deps.Engine)),
      tracker_(std::move(deps.Tracker)),
      gateway_(std::move(deps.Gateway)),
      team_namer_(std::move(deps.TeamNamer)),
      clipboard_files_(std::move(deps.ClipboardFiles)),
      hiring_(std::move(deps.Hiring)),
      validate_plugin_mentions_(std::move(deps.ValidatePluginMentions)),
      clock_(deps.Clock != nullptr ? deps.Clock : &base::SystemClock()) {}

std::vector<Route> ConversationRoutes::Routes() {
  std::vector<Route> routes;
  for (const RouteRow& row : routeRows()) {
    // The callable keeps this as a bare pointer, so the group must outlive the routes it returns.
    // The method pointer is copied out of the row.
    routes.push_back(
        {std::string(row.Pattern), [this, handle = row.Handle](auto& r, auto& w) { (this->*handle)(r, w); }});
  }
  return routes;
}

std::span<const ConversationRoutes::RouteRow> ConversationRoutes::routeRows() {
  // Static storage keeps the returned span valid after the call.
  static constexpr RouteRow kRoutes[] = {
      {"GET /api/conversations", &ConversationRoutes::handleListConversations},
      {"POST /api/conversations", &ConversationRoutes::handleCreateConversation},
      {"PUT /api/conversations/sidebar-order", &ConversationRoutes::handleUpdateSidebarOrder},
      {"GET /api/conversations/", &ConversationRoutes::handleConversationAction},
      {"POST /api/conversations/", &ConversationRoutes::handleConversationAction},
      {"PATCH /api/conversations/", &ConversationRoutes::handleConversationAction},
      {"DELETE /api/conversations/", &ConversationRoutes::handleConversationAction},
      {"GET /api/runs/", &ConversationRoutes::handleRunAction},
      {"POST /api/runs/", &ConversationRoutes::handleRunAction},
      {"POST /api/conversations/{conversationId}/turns/{turnId}/rewrite",
       &ConversationRoutes::handleRewriteTurn},
      {"GET /api/company/active-runs", &ConversationRoutes::handleCompanyActiveRuns},
      {"POST /api/desktop/clipboard-files", &ConversationRoutes::handleClipboardFiles},
  };
  return kRoutes;
}

}  // namespace velmar::api::conversations
