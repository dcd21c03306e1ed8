/*
 * Turns constant tables, each row a method with a path and a pointer to a member function, into
 * the routes of one group. Routes() walks the tables in a fixed order and binds every row to this
 * object, so all handlers work on the same members, filled by the constructor and by the setters.
 * A table row is what links an address to its handler: a handler that no table names gets no route
 * from this group.
 */
#include "internal/api/legacy_routes.h"

#include <utility>

#include "internal/api/json_response.h"
#include "internal/api/required.h"

namespace velmar::api {

// deps is taken by value and its fields are moved on, so the shared pointers change hands without
// another count. The order follows the declaration of the members, which is the order in which C++
// initializes them whatever is written here. The ChatGPT account is not among the deps: it stays
// null until SetOpenAICodexManager is called.
LegacyRoutes::LegacyRoutes(LegacyRoutesDeps deps)
    : store_(std::move(deps.Store)),
      events_(std::move(deps.Events)),
      runtime_(std::move(deps.Runtime)),
      inbox_(std::move(deps.Inbox)),
      tracker_(std::move(deps.Tracker)),
      gateway_(std::move(deps.Gateway)),
      notices_(std::move(deps.Notices)),
      permissions_(std::move(deps.Permissions)),
      log_(std::move(deps.Logger)),
      gateway_tools_(std::move(deps.GatewayTools)) {}

// The handlers returned here hold a plain pointer to this object, so it must outlive them and stay
// at its address; the class cannot be copied, which helps to keep that so. Each call builds a new
// list and changes nothing in the group.
std::vector<Route> LegacyRoutes::Routes() {
  std::vector<Route> routes;
  // The spans only point at the tables, so nothing is copied here, and an empty group such as
  // channelRoutes() adds no routes. The order of the groups is the order of the routes in the
  // result.
  for (std::span<const RouteRow> group :
       {coreRoutes(), permissionRoutes(), settingsRoutes(), channelRoutes()}) {
    for (const RouteRow& row : group) {
      // The pattern is copied into a string and the member pointer into the lambda, so a route
      // does not refer back to its row. For the row "GET /v1/message-notices" the lambda calls
      // this->handleListMessageNotices(r, w).
      routes.push_back({std::string(row.Pattern), [this, handle = row.Handle](auto& r, auto& w) { (this->*handle)(r, w); }});
    }
  }
  return routes;
}

// The client API's conversations, runs, employees and message notices (under /v1). Served so far: message notices.
std::span<const LegacyRoutes::RouteRow> LegacyRoutes::coreRoutes() {
  // The table must be static: the returned span points into it, and a local array would be gone
  // when the function returns. The same three handlers are listed under /api/message-notices in
  // settingsRoutes, so a change to one of them shows at both addresses.
  static constexpr RouteRow kRoutes[] = {
      {"GET /v1/message-notices", &LegacyRoutes::handleListMessageNotices},
      {"GET /v1/message-notices/summary", &LegacyRoutes::handleMessageNoticeSummary},
      {"POST /v1/message-notices/read", &LegacyRoutes::handleMarkMessageNoticesRead},
  };
  // The span takes its length from the array, so a new row needs no count to be kept up to date.
  return kRoutes;
}

// The settings screens and what they manage (models, speech, company, positions and teams, proxy
// and web search, MCP, plugins, skills, board, reminders, desktop pet, workspace and project
// views). Served so far: models and the ChatGPT account, speech, the company, the assistant,
// proxy and web search, MCP, positions and team templates, the tool options, the message notices,
// the desktop pet, the workspace options and the project view.
std::span<const LegacyRoutes::RouteRow> LegacyRoutes::settingsRoutes() {
  // The method is part of the pattern, so one path may have several rows: GET
  // /api/project-git/commit reads the details of a commit, while POST on the same path makes one.
  // Paths that look alike are separate too: /api/settings/model reads and saves the settings,
  // /api/settings/models lists the choices. The compiler checks that each handler exists and has
  // the HandlerMethod signature, but a pattern is only text, so a misspelt one still builds.
  static constexpr RouteRow kRoutes[] = {
      {"GET /api/settings/model", &LegacyRoutes::handleCompatModelSettings},
      {"PUT /api/settings/model", &LegacyRoutes::handleCompatSaveModelSettings},
      {"GET /api/settings/transcription", &LegacyRoutes::handleCompatTranscriptionSettings},
      {"PUT /api/settings/transcription", &LegacyRoutes::handleCompatSaveTranscriptionSettings},
      {"GET /api/settings/speech", &LegacyRoutes::handleCompatTextToSpeechSettings},
      {"PUT /api/settings/speech", &LegacyRoutes::handleCompatSaveTextToSpeechSettings},
      {"GET /api/settings/company", &LegacyRoutes::handleGetCompanySettings},
      {"PUT /api/settings/company", &LegacyRoutes::handlePutCompanySettings},
      {"PATCH /api/settings/company/name", &LegacyRoutes::handlePatchCompanyName},
      {"PATCH /api/settings/company/owner/appearance", &LegacyRoutes::handlePatchCompanyOwnerAppearance},
      {"POST /api/settings/company/assistant/generate", &LegacyRoutes::handleGenerateAssistant},
      {"DELETE /api/settings/model/providers/", &LegacyRoutes::handleCompatDeleteModelProvider},
      {"GET /api/settings/proxy", &LegacyRoutes::handleCompatProxySettings},
      {"PUT /api/settings/proxy", &LegacyRoutes::handleCompatSaveProxySettings},
      {"GET /api/settings/web-search", &LegacyRoutes::handleWebSearchSettings},
      {"PUT /api/settings/web-search", &LegacyRoutes::handleSaveWebSearchSettings},
      {"POST /api/settings/web-search/reveal", &LegacyRoutes::handleRevealWebSearchAPIKey},
      {"POST /api/settings/web-search/test", &LegacyRoutes::handleTestWebSearchSettings},
      {"GET /api/settings/mcp", &LegacyRoutes::handleCompatMcpSettings},
      {"PUT /api/settings/mcp", &LegacyRoutes::handleCompatSaveMcpSettings},
      {"GET /api/settings/agents", &LegacyRoutes::handleGetAgentSettings},
      {"GET /api/settings/agents/defaults", &LegacyRoutes::handleGetAgentDefaults},
      {"PUT /api/settings/agents", &LegacyRoutes::handlePutAgentSettings},
      {"GET /api/settings/teams", &LegacyRoutes::handleGetTeamSettings},
      {"GET /api/settings/teams/defaults", &LegacyRoutes::handleGetTeamDefaults},
      {"PUT /api/settings/teams", &LegacyRoutes::handlePutTeamSettings},
      {"GET /api/tools", &LegacyRoutes::handleListTools},
      {"GET /api/message-notices", &LegacyRoutes::handleListMessageNotices},
      {"GET /api/message-notices/summary", &LegacyRoutes::handleMessageNoticeSummary},
      {"POST /api/message-notices/read", &LegacyRoutes::handleMarkMessageNoticesRead},
      {"GET /api/conversations/{conversationId}/file-reference", &LegacyRoutes::handleConversationFileReference},
      {"GET /api/desktop-pet/overview", &LegacyRoutes::handleDesktopPetOverview},
      {"POST /api/desktop-pet/open", &LegacyRoutes::handleDesktopPetOpen},
      {"POST /api/desktop-pet/reply", &LegacyRoutes::handleDesktopPetReply},
      {"GET /api/desktop-pet/events", &LegacyRoutes::handleDesktopPetEvents},
      {"POST /api/settings/models/fetch", &LegacyRoutes::handleCompatFetchModels},
      {"GET /api/settings/models", &LegacyRoutes::handleCompatListModels},
      {"GET /api/settings/openai-codex/status", &LegacyRoutes::handleOpenAICodexStatus},
      {"POST /api/settings/openai-codex/login", &LegacyRoutes::handleOpenAICodexLogin},
      {"GET /api/settings/openai-codex/login/{loginId}", &LegacyRoutes::handleOpenAICodexLoginStatus},
      {"POST /api/settings/openai-codex/logout", &LegacyRoutes::handleOpenAICodexLogout},
      {"GET /api/settings/openai-codex/models", &LegacyRoutes::handleOpenAICodexModels},
      {"GET /api/workspace-options", &LegacyRoutes::handleCompatWorkspaceOptions},
      {"POST /api/workspace-options/pick-directory", &LegacyRoutes::handleCompatPickWorkspace},
      {"GET /api/project-status", &LegacyRoutes::handleCompatProjectStatus},
      {"GET /api/project-git/commit", &LegacyRoutes::handleCompatProjectGitCommitDetails},
      {"POST /api/project-git/switch", &LegacyRoutes::handleCompatProjectGitSwitch},
      {"POST /api/project-git/commit", &LegacyRoutes::handleCompatProjectGitCommit},
      {"POST /api/project-git/push", &LegacyRoutes::handleCompatProjectGitPush},
      {"GET /api/project-files", &LegacyRoutes::handleCompatProjectFiles},
      {"POST /api/project-files", &LegacyRoutes::handleCompatCreateProjectFile},
      {"PUT /api/project-files", &LegacyRoutes::handleCompatSaveProjectFile},
      {"DELETE /api/project-files", &LegacyRoutes::handleCompatDeleteProjectFile},
      {"POST /api/project-terminal/run", &LegacyRoutes::handleCompatProjectTerminalRun},
      {"POST /api/project-terminal/stream", &LegacyRoutes::handleCompatProjectTerminalStream},
  };
  // Static storage again keeps the rows valid for as long as the program runs, so callers may hold
  // on to the span.
  return kRoutes;
}

// The chat channel, the cloud node binding and the online social routes: none are served yet.
std::span<const LegacyRoutes::RouteRow> LegacyRoutes::channelRoutes() { return {}; }

}  // namespace velmar::api
