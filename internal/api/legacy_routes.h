// LegacyRoutes: the endpoints that have not moved into a route group of their own package yet,
// served as one group. Each handler here moves out with its group; this class then goes.
//
// Ownership: shares the store, the bus, the run engine, the permission service and the messaging
// core (inbox, notices, tracker, gateway) with the program's assembly.
// Thread-safety: the setters run at start-up, before Routes; the handlers run from any thread.
#pragma once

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

namespace velmar::runtime {
class Runtime;
}  // namespace velmar::runtime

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

  // Where the clipboard endpoint reads copied files from; the desktop's clipboard by default, none
  // (absent) answers that the clipboard is unsupported.
  void SetClipboardFiles(std::shared_ptr<clipboardfiles::Reader> reader) { clipboard_files_ = std::move(reader); }

 private:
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
  std::shared_ptr<permissions::InteractiveService> permissions_;
  logging::Logger log_;
  std::shared_ptr<clipboardfiles::Reader> clipboard_files_ = std::make_shared<clipboardfiles::SystemReader>();
  // The conversations whose naming job runs; held only for the set's own changes.
  std::mutex team_names_mu_;
  std::set<std::string, std::less<>> team_name_generations_;
};

}  // namespace velmar::api
