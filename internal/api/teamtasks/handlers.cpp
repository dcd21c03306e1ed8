// The board's list, creation, single reads, updates and actions, for both families of routes.
#include <string>

#include "internal/api/error_response.h"
#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/teamtasks/routes.h"
#include "internal/api/teamtasks/team_task_bodies.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/conversation.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/teamtask/dispatch/dispatcher.h"
#include "internal/teamtask/errors.h"
#include "internal/teamtask/service.h"

namespace velmar::api::teamtasks {
namespace {

// These three refusals are decided here before the board service is asked anything. Their kind is
// already the one to answer with, so they go straight to writeError and not through
// writeTeamTaskError.
const base::Error kErrBadTaskBody = base::Error::New("请检查任务内容", base::ErrorKind::kInvalidArgument);
const base::Error kErrBadActionBody =
    base::Error::New("请检查任务操作内容", base::ErrorKind::kInvalidArgument);
const base::Error kErrNotTeamConversation =
    base::Error::New("当前会话不是团队工作会话", base::ErrorKind::kInvalidArgument);

// The board answers an unknown task or conversation, a stale revision and another team's task by
// their kinds; every other failure, a store's included, is the caller's to correct.
void writeTeamTaskError(httpserver::ResponseWriter& w, const base::Error& err) {
  using enum base::ErrorKind;
  // A kConflict from a stale revision keeps its kind and reaches the client as a conflict, while a
  // store failure of some other kind is rewrapped as kInvalidArgument and answered 400. A further
  // kind that clients must be able to tell apart has to be added to this test.
  const base::ErrorKind kind = err.Kind();
  if (kind == kNotFound || kind == kConflict || kind == kPermissionDenied) return writeError(w, err);
  writeError(w, base::Error::WithKind(kInvalidArgument, err));
}

// Sets no TeamID, because the company routes are not bound to one team.
teamtask::TeamTaskActor chairman() { return {.IsChairman = true, .IsLeader = true}; }

// The task's own keys, then its progress.
base::Json progressPayload(const domain::TeamTask& task, const domain::TeamTaskProgress& progress) {
  base::Json payload = base::ToJson(task);
  // Added after the task is serialised, so it would replace a key of the same name in the task's
  // own JSON.
  payload["progress"] = base::ToJson(progress);
  return payload;
}

// progressPayload and, when asked for and not empty, the agents' plans.
base::Result<base::Json> taskPayload(const base::Context& ctx, teamtask::Service& board,
                                     const domain::TeamTask& task, bool with_plans) {
  // A failed read of the progress or the plans ends the function, so the caller gets a complete
  // payload or an error, never a task with parts left out.
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTaskProgress progress, board.Progress(ctx, task));
  base::Json payload = progressPayload(task, progress);
  if (with_plans) {
    VELMAR_ASSIGN_OR_RETURN(std::vector<domain::TeamTaskAgentPlan> plans, board.Plans(ctx, task));
    // An empty list leaves the key out, so a missing "plans" means either that there are none or
    // that with_plans was false.
    if (!plans.empty()) payload["plans"] = base::ToJson(plans);
  }
  return payload;
}

void writeTeamTaskPayload(httpserver::ResponseWriter& w, int status, const base::Context& ctx,
                          teamtask::Service& board, const domain::TeamTask& task, bool with_plans) {
  // The payload is complete before any status is written, so a failed read can still be answered
  // with an error status.
  auto payload = taskPayload(ctx, board, task, with_plans);
  if (!payload) return writeTeamTaskError(w, payload.error());
  writeJSON(w, status, base::Json{{"task", std::move(*payload)}});
}

// Only the exact text "true" includes archived tasks; "1" or "TRUE" counts as false. The
// conversation is not taken from the query: handleTeamTasks sets it from the path.
domain::TeamTaskFilter teamTaskFilterFromRequest(const httpserver::Request& r) {
  return {.TeamID = r.Query("teamId"),
          .Status = r.Query("status"),
          .AssigneeEmployeeID = r.Query("assigneeEmployeeId"),
          .IncludeArchived = r.Query("includeArchived") == "true"};
}

}  // namespace

void TeamTaskRoutes::handleCompanyTeamTasks(httpserver::Request& r, httpserver::ResponseWriter& w) {
  handleTeamTasks(r, w, chairman(), "");
}

void TeamTaskRoutes::handleCompanyTeamTask(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // With team_routes false, "claim" and "submit" run with the chairman's actor as it is, without
  // an EmployeeID filled in from the task.
  handleTeamTaskMutation(r, w, chairman(), false);
}

void TeamTaskRoutes::handleConversationTeamTasks(httpserver::Request& r, httpserver::ResponseWriter& w) {
  teamtask::TeamTaskActor actor;
  // On false the refusal has already been written, so the handler must return without touching the
  // response again.
  if (!teamConversation(r, w, actor)) return;
  handleTeamTasks(r, w, actor, r.PathValue("conversationId"));
}

void TeamTaskRoutes::handleConversationTeamTask(httpserver::Request& r, httpserver::ResponseWriter& w) {
  teamtask::TeamTaskActor actor;
  if (!teamConversation(r, w, actor)) return;
  handleTeamTaskMutation(r, w, actor, true);
}

bool TeamTaskRoutes::teamConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                      teamtask::TeamTaskActor& actor) {
  // Written with writeError so that the error keeps its own kind; writeTeamTaskError could turn it
  // into kInvalidArgument.
  if (!deps_.Conversations) {
    writeError(w, teamtask::ErrStoreUnavailable);
    return false;
  }
  auto conversation = deps_.Conversations->GetConversation(r.Context(), r.PathValue("conversationId"));
  if (!conversation) {
    writeTeamTaskError(w, conversation.error());
    return false;
  }
  // A view into conversation, copied into the actor below. Trimming makes a team number of only
  // spaces count as empty, and " T1 " gives the actor the TeamID "T1".
  const std::string_view team = base::TrimSpace(conversation->TeamID);
  if (conversation->Kind != domain::kConversationKindTeam || team.empty()) {
    writeError(w, kErrNotTeamConversation);
    return false;
  }
  actor = {.TeamID = std::string(team), .IsLeader = true};
  return true;
}

void TeamTaskRoutes::handleTeamTasks(httpserver::Request& r, httpserver::ResponseWriter& w,
                                     const teamtask::TeamTaskActor& actor, std::string_view conversation_id) {
  teamtask::Service service = board();
  const base::Context& ctx = r.Context();
  // The route table sends only GET and POST here, so whatever is not a POST is a list.
  if (r.Method() == "POST") {
    teamTaskCreateRequest body;
    if (!readJSON(r, body)) return writeError(w, kErrBadTaskBody);
    // The conversation comes from the path, empty on the company routes. The body has no field for
    // it, so a client cannot place a task in another conversation through the JSON.
    auto created = service.Create(ctx, actor, createInput(body, std::string(conversation_id)));
    if (!created) return writeTeamTaskError(w, created.error());
    // The answer is built from the task that the dispatcher returns, not from *created, so that
    // the dispatch state it leaves shows in the response.
    const domain::TeamTask task =
        deps_.Dispatcher->AfterTeamTaskMutation(ctx, teamtask::kReasonCreate, "", *created);
    return writeTeamTaskPayload(w, 201, ctx, service, task, false);
  }

  domain::TeamTaskFilter filter = teamTaskFilterFromRequest(r);
  if (!conversation_id.empty()) filter.ConversationID = std::string(conversation_id);
  auto listed = service.ListWithProgress(ctx, actor, filter);
  if (!listed) return writeTeamTaskError(w, listed.error());
  // Starts as an array so that a board without tasks answers an empty list and not null.
  base::Json payloads = base::Json::array();
  for (const teamtask::TeamTaskListing& listing : *listed) {
    payloads.push_back(progressPayload(listing.Task, listing.Progress));
  }
  writeJSON(w, 200, base::Json{{"tasks", std::move(payloads)}});
}

void TeamTaskRoutes::handleTeamTaskMutation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                            teamtask::TeamTaskActor actor, bool team_routes) {
  teamtask::Service service = board();
  const base::Context& ctx = r.Context();
  const std::string task_id = r.PathValue("taskId");

  if (r.Method() == "GET") {
    auto task = service.Get(ctx, actor, task_id);
    if (!task) return writeTeamTaskError(w, task.error());
    return writeTeamTaskPayload(w, 200, ctx, service, *task, true);
  }

  if (r.Method() == "PATCH") {
    teamTaskUpdateRequest body;
    if (!readJSON(r, body)) return writeError(w, kErrBadTaskBody);
    // The expected revision travels beside the changed fields, not inside updateInput; a body that
    // omits it sends 0.
    auto updated = service.Update(ctx, actor, task_id, body.ExpectedRevision, updateInput(body));
    if (!updated) return writeTeamTaskError(w, updated.error());
    const domain::TeamTask task = deps_.Dispatcher->AfterTeamTaskMutation(ctx, "update", "", *updated);
    return writeTeamTaskPayload(w, 200, ctx, service, task, false);
  }

  // The trimmed name is used for the comparison below, for the service and as the dispatcher's
  // reason, so the three agree on it.
  const std::string action(base::TrimSpace(r.PathValue("action")));
  teamTaskActionRequest body;
  if (!readJSON(r, body)) return writeError(w, kErrBadActionBody);
  // The actor is this function's own copy, so filling in the assignee affects this request only.
  // It must happen before Action, which receives the actor, and the same EmployeeID is then handed
  // to the dispatcher.
  if (team_routes && (action == "claim" || action == "submit")) {
    // A team's board claims and submits on behalf of the task's assignee; a failed read leaves
    // the refusal to the action itself.
    if (auto current = service.Get(ctx, actor, task_id)) actor.EmployeeID = current->AssigneeEmployeeID;
  }
  auto acted = service.Action(ctx, actor, task_id, actionInput(action, body));
  if (!acted) return writeTeamTaskError(w, acted.error());
  const domain::TeamTask task =
      deps_.Dispatcher->AfterTeamTaskMutation(ctx, action, actor.EmployeeID, *acted);
  writeTeamTaskPayload(w, 200, ctx, service, task, false);
}

}  // namespace velmar::api::teamtasks
