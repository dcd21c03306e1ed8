#include "internal/api/legacy_routes.h"

#include <utility>

#include "internal/api/json_response.h"
#include "internal/api/required.h"

namespace velmar::api {

LegacyRoutes::LegacyRoutes(LegacyRoutesDeps deps)
    : store_(std::move(deps.Store)),
      events_(std::move(deps.Events)),
      runtime_(std::move(deps.Runtime)),
      inbox_(std::move(deps.Inbox)),
      tracker_(std::move(deps.Tracker)),
      gateway_(std::move(deps.Gateway)),
      notices_(std::move(deps.Notices)),
      permissions_(std::move(deps.Permissions)),
      log_(std::move(deps.Logger)) {}

std::vector<Route> LegacyRoutes::Routes() {
  std::vector<Route> routes;
  for (std::span<const RouteRow> group :
       {coreRoutes(), settingsRoutes(), channelRoutes(), conversationRoutes()}) {
    for (const RouteRow& row : group) {
      routes.push_back({std::string(row.Pattern), [this, handle = row.Handle](auto& r, auto& w) { (this->*handle)(r, w); }});
    }
  }
  return routes;
}

// The client API's conversations, runs, employees and message notices (under /v1). Served so far:
// conversations and runs.
std::span<const LegacyRoutes::RouteRow> LegacyRoutes::coreRoutes() {
  static constexpr RouteRow kRoutes[] = {
      {"GET /v1/conversations", &LegacyRoutes::handleListConversations},
      {"POST /v1/conversations", &LegacyRoutes::handleCreateConversation},
      {"GET /v1/conversations/", &LegacyRoutes::handleConversationAction},
      {"POST /v1/conversations/", &LegacyRoutes::handleConversationAction},
      {"POST /v1/runs", &LegacyRoutes::handleCreateRun},
      {"POST /v1/runs/", &LegacyRoutes::handleRunAction},
      {"GET /v1/runs/", &LegacyRoutes::handleRunAction},
  };
  return kRoutes;
}

// The settings screens and what they manage (models, speech, company, positions and teams, proxy
// and web search, MCP, plugins, skills, board, reminders, desktop pet, workspace and project
// views). Served here so far: the conversations at work.
std::span<const LegacyRoutes::RouteRow> LegacyRoutes::settingsRoutes() {
  static constexpr RouteRow kRoutes[] = {
      {"GET /api/company/active-runs", &LegacyRoutes::handleCompanyActiveRuns},
      {"POST /api/conversations/{conversationId}/turns/{turnId}/rewrite", &LegacyRoutes::handleRewriteTurn},
      {"POST /api/desktop/clipboard-files", &LegacyRoutes::handleDesktopClipboardFiles},
  };
  return kRoutes;
}

// The chat channel, the cloud node binding and the online social routes: none are served yet.
std::span<const LegacyRoutes::RouteRow> LegacyRoutes::channelRoutes() { return {}; }

// The web UI's conversation and run routes under /api/conversations and /api/runs.
std::span<const LegacyRoutes::RouteRow> LegacyRoutes::conversationRoutes() {
  static constexpr RouteRow kRoutes[] = {
      {"GET /api/conversations", &LegacyRoutes::handleCompatListConversations},
      {"POST /api/conversations", &LegacyRoutes::handleCompatCreateConversation},
      {"PUT /api/conversations/sidebar-order", &LegacyRoutes::handleCompatUpdateConversationSidebarOrder},
      {"GET /api/conversations/", &LegacyRoutes::handleCompatConversationAction},
      {"POST /api/conversations/", &LegacyRoutes::handleCompatConversationAction},
      {"PATCH /api/conversations/", &LegacyRoutes::handleCompatConversationAction},
      {"DELETE /api/conversations/", &LegacyRoutes::handleCompatConversationAction},
      {"GET /api/runs/", &LegacyRoutes::handleCompatRunAction},
      {"POST /api/runs/", &LegacyRoutes::handleCompatRunAction},
  };
  return kRoutes;
}

}  // namespace velmar::api
