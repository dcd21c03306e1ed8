#include "internal/api/server.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "internal/api/cross_origin.h"
#include "internal/api/diagnostics_split.h"
#include "internal/api/host_check.h"
#include "internal/api/json_response.h"
#include "internal/api/request_logging.h"
#include "internal/api/static_files.h"

namespace velmar::api {
namespace {

// A server assembled without a store or a bus (tests of the chain alone) answers the handlers that
// need them with these.
const base::Error kErrNoStore = base::Error::Sentinel("missing store");
const base::Error kErrNoEventBus = base::Error::Sentinel("missing event bus");

httpserver::Handler routerHandler(std::shared_ptr<httpserver::Router> router) {
  return [router = std::move(router)](httpserver::Request& r, httpserver::ResponseWriter& w) {
    router->ServeHTTP(r, w);
  };
}

}  // namespace

base::Result<httpserver::Handler> Server::Routes() {
  auto router = std::make_shared<httpserver::Router>();
  VELMAR_TRY(registerRoutes(*router));
  return withMiddleware(routerHandler(std::move(router)));
}

std::vector<Server::RouteRow> Server::routeTable() const {
  std::vector<RouteRow> rows;
  for (std::span<const RouteRow> group :
       {coreRoutes(), permissionRoutes(), settingsRoutes(), channelRoutes(), conversationRoutes()}) {
    rows.insert(rows.end(), group.begin(), group.end());
  }
  if (static_files_ != nullptr) rows.push_back({"GET /", &Server::handleStatic});
  return rows;
}

base::Status Server::registerRoutes(httpserver::Router& router) {
  for (const RouteRow& row : routeTable()) {
    VELMAR_TRY(router.Register(row.Pattern, [this, handle = row.Handle](auto& r, auto& w) { (this->*handle)(r, w); }));
  }
  return base::Ok();
}

httpserver::Handler Server::withMiddleware(httpserver::Handler router) {
  httpserver::Handler main = withCrossOrigin(std::move(router));
  httpserver::Handler split = withDiagnosticsSplit(observabilityRoutes(), std::move(main));
  return withRequestLogging(withHostCheck(std::move(split), listen_addr_), log_);
}

// The client API's conversations, runs, employees and message notices (under /v1), and the health
// check. Served so far: conversations, runs and message notices.
std::span<const Server::RouteRow> Server::coreRoutes() {
  static constexpr RouteRow kRoutes[] = {
      {"GET /health", &Server::handleHealth},
      {"GET /v1/conversations", &Server::handleListConversations},
      {"GET /v1/message-notices", &Server::handleListMessageNotices},
      {"GET /v1/message-notices/summary", &Server::handleMessageNoticeSummary},
      {"POST /v1/message-notices/read", &Server::handleMarkMessageNoticesRead},
      {"POST /v1/conversations", &Server::handleCreateConversation},
      {"GET /v1/conversations/", &Server::handleConversationAction},
      {"POST /v1/conversations/", &Server::handleConversationAction},
      {"POST /v1/runs", &Server::handleCreateRun},
      {"POST /v1/runs/", &Server::handleRunAction},
      {"GET /v1/runs/", &Server::handleRunAction},
  };
  return kRoutes;
}

// The settings screens and what they manage (models, speech, company, positions and teams, proxy
// and web search, MCP, plugins, skills, board, reminders, desktop pet, workspace and project
// views). Served so far: models and the ChatGPT account, speech, the company, the assistant,
// proxy and web search, MCP, positions and team templates, the tool options, the conversations at
// work, the message notices, the desktop pet, the workspace options and the project view.
std::span<const Server::RouteRow> Server::settingsRoutes() {
  static constexpr RouteRow kRoutes[] = {
      {"GET /api/settings/model", &Server::handleCompatModelSettings},
      {"PUT /api/settings/model", &Server::handleCompatSaveModelSettings},
      {"GET /api/settings/transcription", &Server::handleCompatTranscriptionSettings},
      {"PUT /api/settings/transcription", &Server::handleCompatSaveTranscriptionSettings},
      {"GET /api/settings/speech", &Server::handleCompatTextToSpeechSettings},
      {"PUT /api/settings/speech", &Server::handleCompatSaveTextToSpeechSettings},
      {"GET /api/settings/company", &Server::handleGetCompanySettings},
      {"PUT /api/settings/company", &Server::handlePutCompanySettings},
      {"PATCH /api/settings/company/name", &Server::handlePatchCompanyName},
      {"PATCH /api/settings/company/owner/appearance", &Server::handlePatchCompanyOwnerAppearance},
      {"POST /api/settings/company/assistant/generate", &Server::handleGenerateAssistant},
      {"DELETE /api/settings/model/providers/", &Server::handleCompatDeleteModelProvider},
      {"GET /api/settings/proxy", &Server::handleCompatProxySettings},
      {"PUT /api/settings/proxy", &Server::handleCompatSaveProxySettings},
      {"GET /api/settings/web-search", &Server::handleWebSearchSettings},
      {"PUT /api/settings/web-search", &Server::handleSaveWebSearchSettings},
      {"POST /api/settings/web-search/reveal", &Server::handleRevealWebSearchAPIKey},
      {"POST /api/settings/web-search/test", &Server::handleTestWebSearchSettings},
      {"GET /api/settings/mcp", &Server::handleCompatMcpSettings},
      {"PUT /api/settings/mcp", &Server::handleCompatSaveMcpSettings},
      {"GET /api/settings/agents", &Server::handleGetAgentSettings},
      {"GET /api/settings/agents/defaults", &Server::handleGetAgentDefaults},
      {"PUT /api/settings/agents", &Server::handlePutAgentSettings},
      {"GET /api/settings/teams", &Server::handleGetTeamSettings},
      {"GET /api/settings/teams/defaults", &Server::handleGetTeamDefaults},
      {"PUT /api/settings/teams", &Server::handlePutTeamSettings},
      {"GET /api/tools", &Server::handleListTools},
      {"GET /api/message-notices", &Server::handleListMessageNotices},
      {"GET /api/message-notices/summary", &Server::handleMessageNoticeSummary},
      {"POST /api/message-notices/read", &Server::handleMarkMessageNoticesRead},
      {"GET /api/company/active-runs", &Server::handleCompanyActiveRuns},
      {"GET /api/conversations/{conversationId}/file-reference", &Server::handleConversationFileReference},
      {"POST /api/conversations/{conversationId}/turns/{turnId}/rewrite", &Server::handleRewriteTurn},
      {"GET /api/desktop-pet/overview", &Server::handleDesktopPetOverview},
      {"POST /api/desktop-pet/open", &Server::handleDesktopPetOpen},
      {"POST /api/desktop-pet/reply", &Server::handleDesktopPetReply},
      {"GET /api/desktop-pet/events", &Server::handleDesktopPetEvents},
      {"POST /api/desktop/clipboard-files", &Server::handleDesktopClipboardFiles},
      {"POST /api/settings/models/fetch", &Server::handleCompatFetchModels},
      {"GET /api/settings/models", &Server::handleCompatListModels},
      {"GET /api/settings/openai-codex/status", &Server::handleOpenAICodexStatus},
      {"POST /api/settings/openai-codex/login", &Server::handleOpenAICodexLogin},
      {"GET /api/settings/openai-codex/login/{loginId}", &Server::handleOpenAICodexLoginStatus},
      {"POST /api/settings/openai-codex/logout", &Server::handleOpenAICodexLogout},
      {"GET /api/settings/openai-codex/models", &Server::handleOpenAICodexModels},
      {"GET /api/workspace-options", &Server::handleCompatWorkspaceOptions},
      {"POST /api/workspace-options/pick-directory", &Server::handleCompatPickWorkspace},
      {"GET /api/project-status", &Server::handleCompatProjectStatus},
      {"GET /api/project-git/commit", &Server::handleCompatProjectGitCommitDetails},
      {"POST /api/project-git/switch", &Server::handleCompatProjectGitSwitch},
      {"POST /api/project-git/commit", &Server::handleCompatProjectGitCommit},
      {"POST /api/project-git/push", &Server::handleCompatProjectGitPush},
      {"GET /api/project-files", &Server::handleCompatProjectFiles},
      {"POST /api/project-files", &Server::handleCompatCreateProjectFile},
      {"PUT /api/project-files", &Server::handleCompatSaveProjectFile},
      {"DELETE /api/project-files", &Server::handleCompatDeleteProjectFile},
      {"POST /api/project-terminal/run", &Server::handleCompatProjectTerminalRun},
      {"POST /api/project-terminal/stream", &Server::handleCompatProjectTerminalStream},
  };
  return kRoutes;
}

// The chat channel, the cloud node binding and the online social routes: none are served yet.
std::span<const Server::RouteRow> Server::channelRoutes() { return {}; }

// The web UI's conversation and run routes under /api/conversations and /api/runs.
std::span<const Server::RouteRow> Server::conversationRoutes() {
  static constexpr RouteRow kRoutes[] = {
      {"GET /api/conversations", &Server::handleCompatListConversations},
      {"POST /api/conversations", &Server::handleCompatCreateConversation},
      {"PUT /api/conversations/sidebar-order", &Server::handleCompatUpdateConversationSidebarOrder},
      {"GET /api/conversations/", &Server::handleCompatConversationAction},
      {"POST /api/conversations/", &Server::handleCompatConversationAction},
      {"PATCH /api/conversations/", &Server::handleCompatConversationAction},
      {"DELETE /api/conversations/", &Server::handleCompatConversationAction},
      {"GET /api/runs/", &Server::handleCompatRunAction},
      {"POST /api/runs/", &Server::handleCompatRunAction},
  };
  return kRoutes;
}

// The diagnostics router, with its own same-machine checks, comes with the observability service;
// until then it holds no route, so every diagnostics path is unknown (404).
httpserver::Handler Server::observabilityRoutes() { return routerHandler(std::make_shared<httpserver::Router>()); }

bool Server::requireStore(httpserver::ResponseWriter& w) const {
  if (store_ != nullptr) return true;
  writeError(w, 500, kErrNoStore);
  return false;
}

bool Server::requireBus(httpserver::ResponseWriter& w) const {
  if (events_ != nullptr) return true;
  writeError(w, 500, kErrNoEventBus);
  return false;
}

void Server::handleHealth(httpserver::Request&, httpserver::ResponseWriter& w) {
  writeJSON(w, 200, std::map<std::string, std::string>{{"status", "ok"}});
}

void Server::handleStatic(httpserver::Request& r, httpserver::ResponseWriter& w) {
  serveStaticTree(*static_files_, r, w);
}

void Server::handleMobileSecretaryAvatar(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (static_files_ == nullptr) {
    httpserver::WriteNotFound(w);
    return;
  }
  serveStaticFile(*static_files_, r, w);
}

}  // namespace velmar::api
