/*
 * Binds the board's HTTP patterns to their handlers and builds the board service that those
 * handlers call. The constructor settles the dependencies first, board() then makes a service from
 * them on each call, and the table from Routes() leads requests back into this object.
 */
#include "internal/api/teamtasks/routes.h"

#include "internal/teamtask/service.h"

namespace velmar::api::teamtasks {

TeamTaskRoutes::TeamTaskRoutes(TeamTaskRoutesDeps deps) : deps_(std::move(deps)) {
  // board() dereferences the clock without a check, so a null one has to be replaced here.
  if (deps_.Clock == nullptr) deps_.Clock = &base::SystemClock();
}

teamtask::Service TeamTaskRoutes::board() const {
  return teamtask::Service(deps_.Tasks, deps_.Conversations, deps_.Employees, *deps_.Clock);
}

// The handlers capture this, so the object must outlive the routes it returns. One handler serves
// several patterns and branches on the method: GET and POST on a collection both reach the same
// function.
std::vector<Route> TeamTaskRoutes::Routes() {
  const httpserver::Handler company_tasks = [this](auto& r, auto& w) { handleCompanyTeamTasks(r, w); };
  const httpserver::Handler company_task = [this](auto& r, auto& w) { handleCompanyTeamTask(r, w); };
  const httpserver::Handler team_tasks = [this](auto& r, auto& w) { handleConversationTeamTasks(r, w); };
  const httpserver::Handler team_task = [this](auto& r, auto& w) { handleConversationTeamTask(r, w); };
  return {
      {"GET /api/team-tasks/events", [this](auto& r, auto& w) { serveTeamTaskEvents(r, w); }},
      {"GET /api/company/team-tasks", company_tasks},
      {"POST /api/company/team-tasks", company_tasks},
      {"GET /api/company/team-tasks/{taskId}", company_task},
      {"PATCH /api/company/team-tasks/{taskId}", company_task},
      {"POST /api/company/team-tasks/{taskId}/{action}", company_task},
      {"GET /api/conversations/{conversationId}/team-tasks", team_tasks},
      {"POST /api/conversations/{conversationId}/team-tasks", team_tasks},
      {"GET /api/conversations/{conversationId}/team-tasks/{taskId}", team_task},
      {"PATCH /api/conversations/{conversationId}/team-tasks/{taskId}", team_task},
      {"POST /api/conversations/{conversationId}/team-tasks/{taskId}/{action}", team_task},
  };
}

}  // namespace velmar::api::teamtasks
