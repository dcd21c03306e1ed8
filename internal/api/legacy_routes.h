// LegacyRoutes: the endpoints that have not moved into a route group of their own package yet,
// served as one group. Each handler here moves out with its group; this class then goes.
//
// Ownership: shares the store, the bus, the run engine, the permission service and the messaging
// core (inbox, notices, tracker, gateway) with the program's assembly.
// Thread-safety: the setters run at start-up, before Routes; the handlers run from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/base/context.h"
#include "internal/api/path_helpers.h"
#include "internal/api/required.h"
#include "internal/base/json.h"
#include "internal/base/result.h"
#include "internal/clipboardfiles/reader.h"
#include "internal/domain/conversation.h"
#include "internal/domain/settings.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/service.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/httpserver/router.h"
#include "internal/logging/logger.h"
#include "internal/permissions/service.h"
#include "internal/runtime/agent_inbox.h"
#include "internal/runtracking/run_tracker.h"
#include "internal/store/store.h"
#include "internal/tools/registry.h"

namespace velmar::runtime {
class Runtime;
}  // namespace velmar::runtime

namespace velmar::openaicodex {
// The ChatGPT account (sign-in, credential, Codex models); defined by openaicodex.
class Manager;
}  // namespace velmar::openaicodex

namespace velmar::notices {
// The chairman's unread notices; defined by notices.
class Service;
}  // namespace velmar::notices

namespace velmar::api {

// What the legacy handlers share; see the class comment.
struct LegacyRoutesDeps {
  std::shared_ptr<store::Store> Store;
  std::shared_ptr<events::MemoryBus> Events;
  std::shared_ptr<runtime::Runtime> Runtime;
  std::shared_ptr<permissions::InteractiveService> Permissions;
  std::shared_ptr<runtime::StoreAgentInbox> Inbox;
  std::shared_ptr<notices::Service> Notices;
  std::shared_ptr<runtracking::RunTracker> Tracker;
  std::shared_ptr<gateway::Service> Gateway;
  // Added again by every recomposition of the run engine's tool registry.
  tools::ToolList GatewayTools;
  logging::Logger Logger = logging::Default();
};

class LegacyRoutes final : public RouteGroup {
 public:
  using HandlerMethod = void (LegacyRoutes::*)(httpserver::Request&, httpserver::ResponseWriter&);
  // One route of the group.
  struct RouteRow {
    std::string_view Pattern;
    HandlerMethod Handle;
  };

  explicit LegacyRoutes(LegacyRoutesDeps deps);
  LegacyRoutes(const LegacyRoutes&) = delete;
  LegacyRoutes& operator=(const LegacyRoutes&) = delete;

  std::vector<Route> Routes() override;

  // The ChatGPT account the settings endpoints sign in, list and check Codex models with; without
  // one they answer as an environment without the account.
  void SetOpenAICodexManager(std::shared_ptr<openaicodex::Manager> manager) { open_ai_codex_ = std::move(manager); }
  // Where the clipboard endpoint reads copied files from; the desktop's clipboard by default, none
  // (absent) answers that the clipboard is unsupported.
  void SetClipboardFiles(std::shared_ptr<clipboardfiles::Reader> reader) { clipboard_files_ = std::move(reader); }

 private:
  // The MCP settings (handlers_mcp.cpp). The save recomposes the registry before it answers.
  void handleCompatMcpSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatSaveMcpSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  // Builds the engine's registry anew from the built-in tools, the extension tools, the tools of
  // these MCP servers (left out when any enabled one fails) and the gateway-bound tools, and
  // replaces the engine's registry with it in one step; a run sees the old registry or the new one.
  // Waits for every enabled server to be connected. Without an engine, does nothing.
  void refreshRuntimeTools(const base::Context& ctx, const std::vector<domain::McpServerSettings>& servers);
  // Publishes unless a recomposition with a later generation has already done so.
  void recomposeRuntimeTools(const base::Context& ctx, const std::vector<domain::McpServerSettings>& servers,
                             uint64_t generation);

  static std::span<const RouteRow> coreRoutes();
  static std::span<const RouteRow> settingsRoutes();
  static std::span<const RouteRow> channelRoutes();
  static std::span<const RouteRow> conversationRoutes();

  // The web UI's conversation endpoints (handlers_conversations.cpp). The dispatcher serves every
  // sub-path below "/api/conversations/" and hands the conversation ID to the handlers after it.
  void handleCompatListConversations(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatCreateConversation(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatUpdateConversationSidebarOrder(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatConversationAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatGetConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCompatArchiveConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCompatRestoreConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCompatDeleteConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCompatRenameConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCompatUpdateConversationWorkspace(httpserver::Request& r, httpserver::ResponseWriter& w,
                                               std::string_view id);
  void handleCompatUpdateConversationTeam(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  // The chat entries and run actions (handlers_messages.cpp).
  void handleCompatCreateMessage(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCompatCreatePendingInput(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCompatCreateRun(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCompatConversationEvents(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  // The composer's commands that are not chat (handlers_system_actions.cpp).
  void handleCompatCreateSelfReview(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCompatCreateContextCompression(httpserver::Request& r, httpserver::ResponseWriter& w,
                                            std::string_view id);
  // The edit of the latest interrupted chat message (handlers_turn_rewrite.cpp).
  void handleRewriteTurn(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatRunAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  struct ChatInput;
  std::optional<ChatInput> readChatInput(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  // Names a team still carrying its placeholder from the text of the message just delivered to it,
  // in a managed job of its own (automatic_team_name.cpp); returns at once and never fails.
  void scheduleAutomaticTeamName(std::string_view conversation_id, std::string_view text);
  // The naming job: a name from the model, then stored while the name is still pending.
  base::Status nameTeam(const base::Context& ctx, const std::string& conversation_id, const std::string& task);
  base::Status storeAutomaticTeamName(const base::Context& ctx, const std::string& conversation_id,
                                      const std::string& generated);
  base::Result<std::string> generateAutomaticTeamName(const base::Context& ctx, std::string_view text);
  base::Result<std::string> availableAutomaticTeamName(const base::Context& ctx, std::string_view name,
                                                       const domain::Conversation& conversation);
  // The mentioned plugins checked against the enabled ones; an empty list always passes.
  base::Result<std::vector<domain::PluginMention>> validatePluginMentions(
      const base::Context& ctx, const std::vector<domain::PluginMention>& mentions) const;
  // Applies edit to the stored conversation in one transaction and gives the record as written.
  using ConversationEdit = std::function<void(domain::Conversation&)>;
  base::Result<domain::Conversation> changeConversation(const base::Context& ctx, std::string_view id,
                                                        const ConversationEdit& edit);


  // The client API under /v1 (handlers_client_conversations.cpp, handlers_client_runs.cpp). The two
  // dispatchers answer every path below /v1/conversations/ and /v1/runs/ that names no action
  // with the plain 404, a trailing "/" included.
  void handleListConversations(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCreateConversation(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleConversationAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetConversation(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  void handleAddMessage(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  void handleAddPendingInput(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  void handleCreateRun(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleRunAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetRun(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  void handleCancelRun(httpserver::ResponseWriter& w, const std::string& id);
  void handleListRunEvents(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);

  // The model settings (handlers_model_settings.cpp) and the model choices
  // (handlers_model_list.cpp).
  void handleCompatModelSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatSaveModelSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatDeleteModelProvider(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatListModels(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatFetchModels(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The Codex models the signed-in account may use (trimmed IDs); fails with the text the save
  // answers 400 with when there is no account, nobody is signed in or the list is empty.
  base::Result<std::set<std::string, std::less<>>> openAICodexAllowedModels(const base::Context& ctx) const;
  // The address stored for "openai-codex": the account's backend.
  std::string openAICodexBaseURL() const;
  // The run engine's fallback model and effort become the saved section's.
  void updateRunDefaults(const domain::ModelSettings& settings);
  // The ChatGPT account (handlers_openai_codex.cpp).
  void handleOpenAICodexStatus(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleOpenAICodexLogin(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleOpenAICodexLoginStatus(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleOpenAICodexLogout(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleOpenAICodexModels(httpserver::Request& r, httpserver::ResponseWriter& w);
  // Speech recognition and synthesis (handlers_speech_settings.cpp).
  void handleCompatTranscriptionSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatSaveTranscriptionSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatTextToSpeechSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatSaveTextToSpeechSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The proxy and web search (handlers_network_settings.cpp).
  void handleCompatProxySettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatSaveProxySettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleWebSearchSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveWebSearchSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleTestWebSearchSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleRevealWebSearchAPIKey(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The company section of the settings (handlers_company.cpp).
  void handleGetCompanySettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePutCompanySettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePatchCompanyName(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePatchCompanyOwnerAppearance(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The executive assistant and the chairman's office (handlers_assistant.cpp).
  void handleGenerateAssistant(httpserver::Request& r, httpserver::ResponseWriter& w);
  // A new profile from the engine's model client; "missing model runtime" without one.
  base::Result<domain::AssistantProfile> generateAssistantProfile(const base::Context& ctx,
                                                                  const domain::Settings& settings);
  // Empties the stored assistant's personality (the employee record is its home); the stored
  // settings after the change.
  base::Result<domain::Settings> clearStoredAssistantPersonality(const base::Context& ctx);
  // Positions, team templates and the tool options (handlers_positions.cpp).
  void handleGetAgentSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetAgentDefaults(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePutAgentSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetTeamSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetTeamDefaults(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePutTeamSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleListTools(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The conversations with an unfinished run (handlers_active_runs.cpp).
  void handleCompanyActiveRuns(httpserver::Request& r, httpserver::ResponseWriter& w);

  // The files copied to the clipboard (handlers_clipboard.cpp).
  void handleDesktopClipboardFiles(httpserver::Request& r, httpserver::ResponseWriter& w);

  std::shared_ptr<store::Store> store_;
  std::shared_ptr<events::MemoryBus> events_;
  std::shared_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<runtime::StoreAgentInbox> inbox_;
  std::shared_ptr<runtracking::RunTracker> tracker_;
  std::shared_ptr<gateway::Service> gateway_;
  std::shared_ptr<notices::Service> notices_;
  std::shared_ptr<openaicodex::Manager> open_ai_codex_;
  std::shared_ptr<permissions::InteractiveService> permissions_;
  logging::Logger log_;
  std::shared_ptr<clipboardfiles::Reader> clipboard_files_ = std::make_shared<clipboardfiles::SystemReader>();
  // The conversations whose naming job runs; held only for the set's own changes.
  std::mutex team_names_mu_;
  std::set<std::string, std::less<>> team_name_generations_;
  tools::ToolList gateway_tools_;  // every recomposition adds them again
  // Orders recompositions of the tool registry: the generations started and the last published.
  std::mutex tool_refresh_mu_;
  uint64_t tool_refresh_started_ = 0;
  uint64_t tool_refresh_published_ = 0;
};

}  // namespace velmar::api
