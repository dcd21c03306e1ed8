// TeamTaskRoutes: the task board as the local API serves it. Two families of the same shape: the
// company board under "/api/company/team-tasks", on which the caller acts as the chairman across
// every team, and a team's board under "/api/conversations/{conversationId}/team-tasks", on which
// the caller acts as the leader of that conversation's team (and as the task's assignee for
// "claim" and "submit"). Each family lists, creates, reads one task (with its agents' plans),
// updates and runs the status machine's actions ("POST .../{taskId}/{action}"). Beside them,
// "GET /api/team-tasks/events" streams every change of the board as server-sent events.
//
// The rules about tasks are the board service's (internal/teamtask); these handlers choose the
// acting identity, translate HTTP into service calls and, after every successful write, run the
// dispatcher's epilogue (publish, then dispatch where the action hands work on), whose failures
// show only in the task's dispatch state: a write that succeeded is answered 200 or 201.
//
// Errors: a body that does not decode 400 "请检查任务内容" ("请检查任务操作内容" for actions); a
// conversation route on a missing conversation 404 "not found", on any conversation other than a
// team's with a team number 400 "当前会话不是团队工作会话" (reads too); the service's errors by
// their kinds (errorStatus): a stale revision 409, another team's task 403, an unknown task 404;
// every other failure, the board's refusals and a store's alike, 400.
//
// Ownership: shares the store views, the dispatcher and the broker with the program's assembly.
// Thread-safety: the handlers run from any thread, concurrently; each stream runs on its request's
// task until the request ends (the client went away or the server closes).
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/base/clock.h"
#include "internal/base/time.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/teamtask/actor.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class TeamTaskStore;
}  // namespace velmar::store

namespace velmar::teamtask {
class Service;
}  // namespace velmar::teamtask

namespace velmar::teamtask::dispatch {
class Dispatcher;
class TeamTaskEventBroker;
}  // namespace velmar::teamtask::dispatch

namespace velmar::api::teamtasks {

struct TeamTaskRoutesDeps {
  // The board service's views; required.
  std::shared_ptr<store::TeamTaskStore> Tasks;
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::EmployeeStore> Employees;
  // Required: the epilogue of every write, over the same broker as Events.
  std::shared_ptr<teamtask::dispatch::Dispatcher> Dispatcher;
  // What the stream reads; absent: the stream answers 500 "当前环境不支持任务实时刷新".
  std::shared_ptr<teamtask::dispatch::TeamTaskEventBroker> Events;
  // How long a quiet stream waits before it writes a ": keepalive" comment.
  base::Duration KeepAlive = std::chrono::seconds(20);
  // The board service's clock and the keep-alive's; null: base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

class TeamTaskRoutes final : public RouteGroup {
 public:
  explicit TeamTaskRoutes(TeamTaskRoutesDeps deps);

  std::vector<Route> Routes() override;

 private:
  void handleCompanyTeamTasks(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCompanyTeamTask(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleConversationTeamTasks(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleConversationTeamTask(httpserver::Request& r, httpserver::ResponseWriter& w);
  void serveTeamTaskEvents(httpserver::Request& r, httpserver::ResponseWriter& w);

  // The list or the creation, for the actor (and the conversation of a team's routes).
  void handleTeamTasks(httpserver::Request& r, httpserver::ResponseWriter& w,
                       const teamtask::TeamTaskActor& actor, std::string_view conversation_id);
  // Read one, update or action, for the actor; team_routes: a team's routes, where "claim" and
  // "submit" act for the task's assignee.
  void handleTeamTaskMutation(httpserver::Request& r, httpserver::ResponseWriter& w,
                              teamtask::TeamTaskActor actor, bool team_routes);
  // The actor of a team conversation's routes, or false once the refusal is answered.
  bool teamConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                        teamtask::TeamTaskActor& actor);

  teamtask::Service board() const;

  TeamTaskRoutesDeps deps_;
};

}  // namespace velmar::api::teamtasks
