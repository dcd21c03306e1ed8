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
      log_(std::move(deps.Logger)),
      gateway_tools_(std::move(deps.GatewayTools)) {}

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
// views). Served so far: models and the ChatGPT account, speech, the company, the assistant,
// proxy and web search, MCP, positions and team templates, the tool options, the conversations at
// work.
std::span<const LegacyRoutes::RouteRow> LegacyRoutes::settingsRoutes() {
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
      {"GET /api/company/active-runs", &LegacyRoutes::handleCompanyActiveRuns},
      {"POST /api/conversations/{conversationId}/turns/{turnId}/rewrite", &LegacyRoutes::handleRewriteTurn},
      {"POST /api/desktop/clipboard-files", &LegacyRoutes::handleDesktopClipboardFiles},
      {"POST /api/settings/models/fetch", &LegacyRoutes::handleCompatFetchModels},
      {"GET /api/settings/models", &LegacyRoutes::handleCompatListModels},
      {"GET /api/settings/openai-codex/status", &LegacyRoutes::handleOpenAICodexStatus},
      {"POST /api/settings/openai-codex/login", &LegacyRoutes::handleOpenAICodexLogin},
      {"GET /api/settings/openai-codex/login/{loginId}", &LegacyRoutes::handleOpenAICodexLoginStatus},
      {"POST /api/settings/openai-codex/logout", &LegacyRoutes::handleOpenAICodexLogout},
      {"GET /api/settings/openai-codex/models", &LegacyRoutes::handleOpenAICodexModels},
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
