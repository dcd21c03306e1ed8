// ClientRoutes: the client API's conversations and runs under /v1 (see routes.h for the package):
// list, create and read conversations, post a message to a team's first participant, steer a
// working participant, draft and hire a team's new member (employees::TeamHiring), start the run
// of a message's turn, read and cancel a run, and list or
// stream its events. The two dispatchers answer every path below /v1/conversations/ and /v1/runs/
// that names no action with the plain 404, a trailing "/" included.
//
// Ownership: shares the store, the bus, the tracker, the gateway and the team namer with the
// assembly.
// Thread-safety: the handlers run from any thread, concurrently.
// Errors: a group assembled without a store or a bus answers 500 "missing store" / "missing event
// bus" (required.h); a run that is not tracked cannot be cancelled (404).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/conversations/automatic_team_name.h"
#include "internal/api/employees/team_hiring.h"
#include "internal/api/route_group.h"
#include "internal/base/clock.h"
#include "internal/runtracking/run_tracker.h"
#include "internal/events/memory_bus.h"
#include "internal/gateway/service.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class RunStore;
class SettingsReader;
class TurnHistoryStore;
class TurnStore;
}  // namespace velmar::store

namespace velmar::api::conversations {

struct ClientRoutesDeps {
  // The state store's views. Absent: the endpoints that read the store answer 500 "missing store".
  std::shared_ptr<store::SettingsReader> Settings;  // the team templates of created teams
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::EmployeeStore> Employees;  // the records of created teams
  std::shared_ptr<store::TurnStore> Turns;
  std::shared_ptr<store::TurnHistoryStore> TurnHistory;  // the pages of a conversation's history
  std::shared_ptr<store::RunStore> Runs;                 // runs and their events
  std::shared_ptr<events::MemoryBus> Events;
  std::shared_ptr<runtracking::RunTracker> Tracker;
  std::shared_ptr<gateway::Service> Gateway;
  // Names a team from the first message a client posts to it; shared with the web UI's group.
  // Absent: no team is named.
  std::shared_ptr<AutomaticTeamNamer> TeamNamer;
  // The draft and the hire of a team's new member, as the web UI's group serves them. Absent: those
  // paths are not served (404).
  std::shared_ptr<employees::TeamHiring> Hiring;
  // What created teams are stamped at; null: base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

class ClientRoutes final : public RouteGroup {
 public:
  explicit ClientRoutes(ClientRoutesDeps deps);
  ClientRoutes(const ClientRoutes&) = delete;
  ClientRoutes& operator=(const ClientRoutes&) = delete;

  std::vector<Route> Routes() override;

 private:
  using HandlerMethod = void (ClientRoutes::*)(httpserver::Request&, httpserver::ResponseWriter&);
  struct RouteRow {
    std::string_view Pattern;
    HandlerMethod Handle;
  };
  static std::span<const RouteRow> routeRows();

  // The conversations (handlers_client_conversations.cpp).
  void handleListConversations(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCreateConversation(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleConversationAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetConversation(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  void handleAddMessage(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  void handleAddPendingInput(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  // The runs (handlers_client_runs.cpp).
  void handleCreateRun(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleRunAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleGetRun(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  void handleCancelRun(httpserver::ResponseWriter& w, const std::string& id);
  void handleListRunEvents(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);

  std::shared_ptr<store::SettingsReader> settings_;
  std::shared_ptr<store::ConversationStore> conversations_;
  std::shared_ptr<store::EmployeeStore> employees_;
  std::shared_ptr<store::TurnStore> turns_;
  std::shared_ptr<store::TurnHistoryStore> turn_history_;
  std::shared_ptr<store::RunStore> runs_;
  std::shared_ptr<events::MemoryBus> events_;
  std::shared_ptr<runtracking::RunTracker> tracker_;
  std::shared_ptr<gateway::Service> gateway_;
  std::shared_ptr<AutomaticTeamNamer> team_namer_;
  std::shared_ptr<employees::TeamHiring> hiring_;
  const base::Clock* clock_;
};

}  // namespace velmar::api::conversations
