// SettingsRoutes: the endpoints of the settings screens under /api/settings (the models and the
// ChatGPT account, speech and the audio devices, the proxy and web search, the company and its executive assistant, MCP,
// the positions and team templates) and GET /api/tools, the tools a position's toolbox can name.
//
// A save cleans and checks what the screen posted, stores it in one read-modify-write of the
// settings record and answers the section as stored, {"settings": section}. No answer carries a
// key, except the web-search reveal, which answers this machine's own application only. A saved
// model section also becomes the run engine's fallback model; an MCP save rebuilds the agents' tool
// registry before it answers.
//
// Ownership: shares the store's views, the model client, the tool registry and the ChatGPT account with the
// program's assembly.
// Errors: 400 with the checks' texts (the users' language, as the screens show them), 404 for an
// unknown provider or sign-in, 500 for the store's errors; each handler file names its own.
// Thread-safety: the handlers run from any thread, concurrently; the group keeps no state of its
// own beyond its dependencies.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/api/settings/runtime_tools.h"
#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/llm/model.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class SettingsStore;
}  // namespace velmar::store

namespace velmar::openaicodex {
// The ChatGPT account (sign-in, credential, Codex models); defined by openaicodex.
class Manager;
}  // namespace velmar::openaicodex

namespace velmar::api::settings {

// Hands the run engine the default model and reasoning effort of a saved model section: its
// fallback when neither the agent nor the settings name one.
using RunDefaultsSetter = std::function<void(const std::string& model, const std::string& reasoning_effort)>;

// What the settings endpoints use. Each may be absent; the comments say how the group answers then.
struct SettingsRoutesDeps {
  // The settings record. Required.
  std::shared_ptr<store::SettingsStore> Settings;
  // Where the assistant's first generation stores the chairman's office (its conversation, group
  // and team) and the assistant's employee record. Required.
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::EmployeeStore> Employees;
  // The client the assistant's character profile is asked of; absent: the built-in profile.
  std::shared_ptr<llm::Client> ModelClient;
  // Absent: a saved model section changes the settings alone.
  RunDefaultsSetter SetRunDefaults;
  // Absent: GET /api/tools lists the built-in tools, and an MCP save rebuilds nothing.
  std::shared_ptr<RuntimeTools> Tools;
  // The account the Codex models are signed in, listed and checked with; absent: the endpoints
  // answer as an environment without the account.
  std::shared_ptr<openaicodex::Manager> OpenAICodex;
  // What the office and the assistant's record are stamped at, and the model listings' time limits
  // run on; null: base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

// The user's text for a failure of the audio device catalog.
std::string safeAudioDeviceError(const base::Error& err);

class SettingsRoutes final : public RouteGroup {
 public:
  explicit SettingsRoutes(SettingsRoutesDeps deps);
  SettingsRoutes(const SettingsRoutes&) = delete;
  SettingsRoutes& operator=(const SettingsRoutes&) = delete;

  std::vector<Route> Routes() override;

 private:
  using HandlerMethod = void (SettingsRoutes::*)(httpserver::Request&, httpserver::ResponseWriter&);
  struct RouteRow {
    std::string_view Pattern;
    HandlerMethod Handle;
  };

  // The model settings (model_handlers.cpp) and the model choices (model_list_handlers.cpp).
  void handleGetModelSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveModelSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDeleteModelProvider(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleListModels(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleFetchModels(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The Codex models the signed-in account may use (trimmed IDs); fails with the text the save
  // answers 400 with when there is no account, nobody is signed in or the list is empty.
  base::Result<std::set<std::string, std::less<>>> openAICodexAllowedModels(const base::Context& ctx) const;
  // The address stored for "openai-codex": the account's backend.
  std::string openAICodexBaseURL() const;
  // The run engine's fallback model and effort become the saved section's.
  void updateRunDefaults(const domain::ModelSettings& settings);
  // The ChatGPT account (openai_codex_handlers.cpp).
  void handleOpenAICodexStatus(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleOpenAICodexLogin(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleOpenAICodexLoginStatus(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleOpenAICodexLogout(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleOpenAICodexModels(httpserver::Request& r, httpserver::ResponseWriter& w);
  // Speech recognition and synthesis (speech_handlers.cpp).
  void handleGetTranscriptionSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveTranscriptionSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetTextToSpeechSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveTextToSpeechSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The audio devices and the audio routing (audio_routing_handlers.cpp).
  void handleAudioDevices(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleAudioRoutingSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveAudioRoutingSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The proxy and web search (network_handlers.cpp).
  void handleGetProxySettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveProxySettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetWebSearchSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveWebSearchSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleTestWebSearchSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleRevealWebSearchAPIKey(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The company section of the settings (company_handlers.cpp).
  void handleGetCompanySettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePutCompanySettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePatchCompanyName(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePatchCompanyOwnerAppearance(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The executive assistant and the chairman's office (assistant_handlers.cpp).
  void handleGenerateAssistant(httpserver::Request& r, httpserver::ResponseWriter& w);
  // A new profile from the model client; "missing model runtime" without one.
  base::Result<domain::AssistantProfile> generateAssistantProfile(const base::Context& ctx,
                                                                  const domain::Settings& settings);
  // Empties the stored assistant's personality (the employee record is its home); the stored
  // settings after the change.
  base::Result<domain::Settings> clearStoredAssistantPersonality(const base::Context& ctx);
  // The MCP settings (mcp_handlers.cpp). The save rebuilds the tool registry before it answers.
  void handleGetMcpSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveMcpSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  // Positions, team templates and the tool options (position_handlers.cpp).
  void handleGetAgentSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetAgentDefaults(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePutAgentSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetTeamSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetTeamDefaults(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePutTeamSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleListTools(httpserver::Request& r, httpserver::ResponseWriter& w);

  std::shared_ptr<store::SettingsStore> settings_;
  std::shared_ptr<store::ConversationStore> conversations_;
  std::shared_ptr<store::EmployeeStore> employees_;
  std::shared_ptr<llm::Client> model_client_;
  RunDefaultsSetter set_run_defaults_;
  std::shared_ptr<RuntimeTools> tools_;
  std::shared_ptr<openaicodex::Manager> open_ai_codex_;
  const base::Clock* clock_;
};

}  // namespace velmar::api::settings
