/*
 * Builds the settings route group from its dependencies and hands its endpoints to the HTTP layer
 * as a list. A static table pairs each method and path with a private handler, and Routes() wraps
 * each pair in a closure that calls the handler on this object. The handlers then work on the
 * dependencies the constructor stored. Adding an endpoint takes a handler declared in the header
 * and a row in the table.
 */
#include "internal/api/settings/routes.h"

#include <utility>

namespace velmar::api::settings {

// Takes over the shared handles by moving them out of the by-value deps, so the caller's copies
// are unaffected. A null Clock is replaced here, once, so clock_ is never null; it stays a
// borrowed pointer, and a clock passed in must outlive the group.
SettingsRoutes::SettingsRoutes(SettingsRoutesDeps deps)
    : settings_(std::move(deps.Settings)),
      conversations_(std::move(deps.Conversations)),
      employees_(std::move(deps.Employees)),
      model_client_(std::move(deps.ModelClient)),
      set_run_defaults_(std::move(deps.SetRunDefaults)),
      tools_(std::move(deps.Tools)),
      open_ai_codex_(std::move(deps.OpenAICodex)),
      clock_(deps.Clock != nullptr ? deps.Clock : &base::SystemClock()) {}

// The returned closures hold a bare `this`, so the group must stay alive for as long as a route
// can be called. Each call builds a new list.
std::vector<Route> SettingsRoutes::Routes() {
  // The provider deletion ends in a slash because the provider's name follows it in the path, as
  // in "/api/settings/model/providers/p". The sign-in lookup names its path part, {loginId},
  // instead.
  static constexpr RouteRow kRoutes[] = {
      {"GET /api/settings/model", &SettingsRoutes::handleGetModelSettings},
      {"PUT /api/settings/model", &SettingsRoutes::handleSaveModelSettings},
      {"DELETE /api/settings/model/providers/", &SettingsRoutes::handleDeleteModelProvider},
      {"GET /api/settings/models", &SettingsRoutes::handleListModels},
      {"POST /api/settings/models/fetch", &SettingsRoutes::handleFetchModels},
      {"GET /api/settings/openai-codex/status", &SettingsRoutes::handleOpenAICodexStatus},
      {"POST /api/settings/openai-codex/login", &SettingsRoutes::handleOpenAICodexLogin},
      {"GET /api/settings/openai-codex/login/{loginId}", &SettingsRoutes::handleOpenAICodexLoginStatus},
      {"POST /api/settings/openai-codex/logout", &SettingsRoutes::handleOpenAICodexLogout},
      {"GET /api/settings/openai-codex/models", &SettingsRoutes::handleOpenAICodexModels},
      {"GET /api/settings/transcription", &SettingsRoutes::handleGetTranscriptionSettings},
      {"PUT /api/settings/transcription", &SettingsRoutes::handleSaveTranscriptionSettings},
      {"GET /api/settings/speech", &SettingsRoutes::handleGetTextToSpeechSettings},
      {"PUT /api/settings/speech", &SettingsRoutes::handleSaveTextToSpeechSettings},
      {"GET /api/audio/devices", &SettingsRoutes::handleAudioDevices},
      {"GET /api/settings/audio-routing", &SettingsRoutes::handleAudioRoutingSettings},
      {"PUT /api/settings/audio-routing", &SettingsRoutes::handleSaveAudioRoutingSettings},
      {"GET /api/settings/proxy", &SettingsRoutes::handleGetProxySettings},
      {"PUT /api/settings/proxy", &SettingsRoutes::handleSaveProxySettings},
      {"GET /api/settings/web-search", &SettingsRoutes::handleGetWebSearchSettings},
      {"PUT /api/settings/web-search", &SettingsRoutes::handleSaveWebSearchSettings},
      {"POST /api/settings/web-search/reveal", &SettingsRoutes::handleRevealWebSearchAPIKey},
      {"POST /api/settings/web-search/test", &SettingsRoutes::handleTestWebSearchSettings},
      {"GET /api/settings/company", &SettingsRoutes::handleGetCompanySettings},
      {"PUT /api/settings/company", &SettingsRoutes::handlePutCompanySettings},
      {"PATCH /api/settings/company/name", &SettingsRoutes::handlePatchCompanyName},
      {"PATCH /api/settings/company/owner/appearance", &SettingsRoutes::handlePatchCompanyOwnerAppearance},
      {"POST /api/settings/company/assistant/generate", &SettingsRoutes::handleGenerateAssistant},
      {"GET /api/settings/mcp", &SettingsRoutes::handleGetMcpSettings},
      {"PUT /api/settings/mcp", &SettingsRoutes::handleSaveMcpSettings},
      {"GET /api/settings/agents", &SettingsRoutes::handleGetAgentSettings},
      {"GET /api/settings/agents/defaults", &SettingsRoutes::handleGetAgentDefaults},
      {"PUT /api/settings/agents", &SettingsRoutes::handlePutAgentSettings},
      {"GET /api/settings/teams", &SettingsRoutes::handleGetTeamSettings},
      {"GET /api/settings/teams/defaults", &SettingsRoutes::handleGetTeamDefaults},
      {"PUT /api/settings/teams", &SettingsRoutes::handlePutTeamSettings},
      {"GET /api/tools", &SettingsRoutes::handleListTools},
  };
  std::vector<Route> routes;
  for (const RouteRow& row : kRoutes) {
    // The member pointer is copied into the closure, which therefore keeps no reference to the
    // loop's row. The pattern is copied too, from a string_view into the route's own string.
    routes.push_back(
        {std::string(row.Pattern), [this, handle = row.Handle](auto& r, auto& w) { (this->*handle)(r, w); }});
  }
  return routes;
}

}  // namespace velmar::api::settings
