// The conversations package: the endpoints through which the chairman talks to his teams. Two
// route groups serve them:
// - ConversationRoutes (this file), the web UI's: the conversation list and records under
//   /api/conversations (creation, sidebar order, archive, restore, deletion, rename, the office's
//   workspace folder, a team's settings), the chat entries (messages, pending inputs, the start of
//   a message's turn, the edit of an interrupted message, "/self-review" and "/compress"), the draft
//   and the hire of a team's new member (served by employees::TeamHiring), the
//   conversation and run event streams, the cancel of a run under /api/runs, the conversations at
//   work, and the files copied to the desktop's clipboard;
// - ClientRoutes (client_routes.h), the client API's conversations and runs under /v1.
// Messages go through the messaging gateway; nothing is stored before its delivery, so a refused
// request leaves no message, turn or run. Runs start and are cancelled through the run tracker.
//
// Ownership: shares the store's views, the bus, the engine, the tracker, the gateway, the team namer
// and the clipboard reader with the assembly; the system-action jobs share the engine and the tracker.
// Thread-safety: the handlers run from any thread, concurrently.
// Errors: answered as the API's error table says (error_status.h), with texts in the user's words.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/conversations/automatic_team_name.h"
#include "internal/api/employees/team_hiring.h"
#include "internal/api/route_group.h"
#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/clipboardfiles/reader.h"
#include "internal/domain/conversation.h"
#include "internal/domain/message.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/service.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/runtracking/run_tracker.h"

namespace velmar::runtime {
class Runtime;
}  // namespace velmar::runtime

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class RunStore;
class SelfReviewStore;
class SettingsReader;
class TurnHistoryStore;
class TurnStore;
}  // namespace velmar::store

namespace velmar::api::conversations {

struct ConversationRoutesDeps {
  // The state store's views.
  std::shared_ptr<store::SettingsReader> Settings;  // team templates and positions
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::EmployeeStore> Employees;  // the records of created and deleted teams
  std::shared_ptr<store::TurnStore> Turns;
  std::shared_ptr<store::TurnHistoryStore> TurnHistory;  // the pages of a conversation's history
  std::shared_ptr<store::RunStore> Runs;                 // runs and the event log the streams replay
  // Where the self-review's answers are kept. Absent: nowhere (the reviews still run).
  std::shared_ptr<store::SelfReviewStore> SelfReviews;
  // Absent: the event streams answer 500 "missing event bus".
  std::shared_ptr<events::MemoryBus> Events;
  // The engine the self-review and compression jobs run on, and whose session of a deleted team is
  // dropped. Absent: those two commands answer that their service is unavailable.
  std::shared_ptr<runtime::Runtime> Engine;
  std::shared_ptr<runtracking::RunTracker> Tracker;
  std::shared_ptr<gateway::Service> Gateway;
  // Names a team from the first message the web UI sends it; shared with the client API's group.
  // Absent: no team is named.
  std::shared_ptr<AutomaticTeamNamer> TeamNamer;
  // Where the clipboard endpoint reads copied files from. Absent: it answers that the clipboard
  // is unsupported.
  std::shared_ptr<clipboardfiles::Reader> ClipboardFiles;
  // The draft and the hire of a team's new member ({id}/employees/draft, {id}/employees). Absent:
  // those paths are not served (404).
  std::shared_ptr<employees::TeamHiring> Hiring;
  // Checks and cleans a message's plugin mentions (the plugin service's ValidateMentions). Absent:
  // only a message without mentions passes.
  std::function<base::Result<std::vector<domain::PluginMention>>(const base::Context&,
                                                                 const std::vector<domain::PluginMention>&)>
      ValidatePluginMentions;
  // What created teams, sent messages and the system actions are stamped at; null:
  // base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

class ConversationRoutes final : public RouteGroup {
 public:
  explicit ConversationRoutes(ConversationRoutesDeps deps);
  ConversationRoutes(const ConversationRoutes&) = delete;
  ConversationRoutes& operator=(const ConversationRoutes&) = delete;

  std::vector<Route> Routes() override;

 private:
  using HandlerMethod = void (ConversationRoutes::*)(httpserver::Request&, httpserver::ResponseWriter&);
  struct RouteRow {
    std::string_view Pattern;
    HandlerMethod Handle;
  };
  static std::span<const RouteRow> routeRows();

  // The conversations (handlers_conversations.cpp). The dispatcher serves every sub-path below
  // "/api/conversations/" and hands the conversation ID to the handlers after it.
  void handleListConversations(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCreateConversation(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleUpdateSidebarOrder(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleConversationAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleArchiveConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleRestoreConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleDeleteConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleRenameConversation(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleUpdateConversationWorkspace(httpserver::Request& r, httpserver::ResponseWriter& w,
                                         std::string_view id);
  void handleUpdateConversationTeam(httpserver::Request& r, httpserver::ResponseWriter& w,
                                    std::string_view id);
  // The chat entries, the event streams and the run actions (handlers_messages.cpp).
  void handleCreateMessage(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCreatePendingInput(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCreateRun(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleConversationEvents(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleRunAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The composer's commands that are not chat (handlers_system_actions.cpp).
  void handleCreateSelfReview(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleCreateContextCompression(httpserver::Request& r, httpserver::ResponseWriter& w,
                                      std::string_view id);
  // The edit of the latest interrupted chat message (handlers_turn_rewrite.cpp).
  void handleRewriteTurn(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The conversations with an unfinished run (handlers_active_runs.cpp).
  void handleCompanyActiveRuns(httpserver::Request& r, httpserver::ResponseWriter& w);
  // The files copied to the clipboard (handlers_clipboard.cpp).
  void handleClipboardFiles(httpserver::Request& r, httpserver::ResponseWriter& w);

  struct ChatInput;
  std::optional<ChatInput> readChatInput(httpserver::Request& r, httpserver::ResponseWriter& w,
                                         std::string_view id);
  // The mentioned plugins checked against the enabled ones; an empty list always passes.
  base::Result<std::vector<domain::PluginMention>> validatePluginMentions(
      const base::Context& ctx, const std::vector<domain::PluginMention>& mentions) const;
  // Applies edit to the stored conversation in one transaction and gives the record as written.
  using ConversationEdit = std::function<void(domain::Conversation&)>;
  base::Result<domain::Conversation> changeConversation(const base::Context& ctx, std::string_view id,
                                                        const ConversationEdit& edit);

  std::shared_ptr<store::SettingsReader> settings_;
  std::shared_ptr<store::ConversationStore> conversations_;
  std::shared_ptr<store::EmployeeStore> employees_;
  std::shared_ptr<store::TurnStore> turns_;
  std::shared_ptr<store::TurnHistoryStore> turn_history_;
  std::shared_ptr<store::RunStore> runs_;
  std::shared_ptr<store::SelfReviewStore> self_reviews_;
  std::shared_ptr<events::MemoryBus> events_;
  std::shared_ptr<runtime::Runtime> engine_;
  std::shared_ptr<runtracking::RunTracker> tracker_;
  std::shared_ptr<gateway::Service> gateway_;
  std::shared_ptr<AutomaticTeamNamer> team_namer_;
  std::shared_ptr<clipboardfiles::Reader> clipboard_files_;
  std::shared_ptr<employees::TeamHiring> hiring_;
  decltype(ConversationRoutesDeps::ValidatePluginMentions) validate_plugin_mentions_;
  const base::Clock* clock_;
};

}  // namespace velmar::api::conversations
