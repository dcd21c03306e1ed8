// LegacyRoutes: the endpoints that have not moved into a route group of their own package yet,
// served as one group. Each handler here moves out with its group; this class then goes.
//
// Ownership: shares the store, the bus, the run engine, the permission service and the messaging
// core (inbox, notices, tracker, gateway) with the program's assembly. The folder picker is
// borrowed and must outlive the group.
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

#include "internal/api/desktop_pet_overview.h"
#include "internal/api/git_runner.h"
#include "internal/api/route_group.h"
#include "internal/api/run_tracker.h"
#include "internal/base/context.h"
#include "internal/api/path_helpers.h"
#include "internal/api/required.h"
#include "internal/api/project_terminal.h"
#include "internal/base/json.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/settings.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/service.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/httpserver/router.h"
#include "internal/logging/logger.h"
#include "internal/permissions/service.h"
#include "internal/platform/folder_picker.h"
#include "internal/runtime/agent_inbox.h"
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

// Starts the desktop pet pointed at server_url (the pet-open endpoint's hook).
using DesktopPetLauncher = std::function<base::Status(const base::Context& ctx, std::string_view server_url)>;

// What the legacy handlers share; see the class comment.
struct LegacyRoutesDeps {
  std::shared_ptr<store::Store> Store;
  std::shared_ptr<events::MemoryBus> Events;
  std::shared_ptr<runtime::Runtime> Runtime;
  std::shared_ptr<permissions::InteractiveService> Permissions;
  std::shared_ptr<runtime::StoreAgentInbox> Inbox;
  std::shared_ptr<notices::Service> Notices;
  std::shared_ptr<RunTracker> Tracker;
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

  // The approval service the permission endpoints answer through, in place of the assembly's;
  // without one they list nothing and answer actions "not found".
  void SetPermissions(std::shared_ptr<permissions::InteractiveService> service);
  // The ChatGPT account the settings endpoints sign in, list and check Codex models with; without
  // one they answer as an environment without the account.
  void SetOpenAICodexManager(std::shared_ptr<openaicodex::Manager> manager) { open_ai_codex_ = std::move(manager); }
  // How long the project view's git actions may run (tests shorten them).
  void SetGitActionTimeouts(GitActionTimeouts timeouts) { git_action_timeouts_ = timeouts; }
  // How long a terminal command may run (tests shorten it).
  void SetTerminalTimeout(std::chrono::nanoseconds timeout) { terminal_timeout_ = timeout; }
  // The dialog in which the chairman picks a workspace folder; the desktop's own by default.
  void SetFolderPicker(platform::FolderPicker* picker) { folder_picker_ = picker; }
  // How the pet-open endpoint starts the desktop pet; the process's pet launcher by default.
  // Absent: the endpoint answers that no launcher is configured.
  void SetDesktopPetLauncher(DesktopPetLauncher launcher) { launch_desktop_pet_ = std::move(launcher); }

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
  static std::span<const RouteRow> permissionRoutes();
  static std::span<const RouteRow> settingsRoutes();
  static std::span<const RouteRow> channelRoutes();

  // The permission endpoints (handlers_permissions.cpp).
  void handleListPermissions(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePermissionSummary(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePermissionAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatPermissionAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void resolvePermission(httpserver::Request& r, httpserver::ResponseWriter& w, const std::optional<NestedPath>& path);
  base::Json permissionRecordResponse(const base::Context& ctx, const domain::PermissionRecord& record) const;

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
  // The chairman's unread notices (handlers_message_notices.cpp).
  void handleListMessageNotices(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleMessageNoticeSummary(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleMarkMessageNoticesRead(httpserver::Request& r, httpserver::ResponseWriter& w);

  // The project view of a workspace folder that the client names in each request
  // (handlers_project_files.cpp, handlers_project_git.cpp, handlers_file_reference.cpp).
  void handleConversationFileReference(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectStatus(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectGitCommitDetails(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectGitSwitch(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectGitCommit(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectGitPush(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectFiles(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatCreateProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatSaveProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatDeleteProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The terminal (handlers_project_terminal.cpp).
  void handleCompatProjectTerminalRun(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatProjectTerminalStream(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The desktop pet (handlers_desktop_pet.cpp, desktop_pet_overview.h).
  void handleDesktopPetOverview(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDesktopPetOpen(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDesktopPetReply(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDesktopPetEvents(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The overview for the address by which the request reached the server.
  base::Result<DesktopPetOverview> desktopPetOverview(const httpserver::Request& r);
  // The workspace folders to choose from (handlers_workspace.cpp).
  void handleCompatWorkspaceOptions(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompatPickWorkspace(httpserver::Request& r, httpserver::ResponseWriter& w);

  std::shared_ptr<store::Store> store_;
  std::shared_ptr<events::MemoryBus> events_;
  std::shared_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<runtime::StoreAgentInbox> inbox_;
  std::shared_ptr<RunTracker> tracker_;
  std::shared_ptr<gateway::Service> gateway_;
  std::shared_ptr<notices::Service> notices_;
  std::shared_ptr<openaicodex::Manager> open_ai_codex_;
  std::shared_ptr<permissions::InteractiveService> permissions_;
  logging::Logger log_;
  GitActionTimeouts git_action_timeouts_;
  std::chrono::nanoseconds terminal_timeout_ = kTerminalTimeout;
  platform::FolderPicker* folder_picker_ = &platform::SystemFolderPicker();
  DesktopPetLauncher launch_desktop_pet_;
  tools::ToolList gateway_tools_;  // every recomposition adds them again
  // Orders recompositions of the tool registry: the generations started and the last published.
  std::mutex tool_refresh_mu_;
  uint64_t tool_refresh_started_ = 0;
  uint64_t tool_refresh_published_ = 0;
};

}  // namespace velmar::api
