// The employees package: the chairman's endpoints for the company's people.
// - EmployeeRoutes (this file), under "/api/employees" (the web UI) and "/v1/employees" (the
//   client API), the same handlers on both: the list of every employee, dismissed ones included;
//   the edit (PATCH) of one employee's profile and runtime configuration; the dismissal (DELETE).
//   A GET of one employee, or any other path below the prefixes, is the plain "404 page not found".
// - TeamHiring (team_hiring.h): the draft and the hire of a new member of a team, reached through
//   the conversation dispatchers.
// Employees are answered as employeePayload (employee_payload.h) says.
//
// An edit or dismissal reads, changes and writes the employee record under the organisation lock
// (internal/employees/organisation_lock.h), as hiring does, so two edits of one employee, or an
// edit racing a dismissal, never lose one of them or bring a dismissed employee back. A rename or a
// gender change leaves the agent a "profile_change" notice in its inbox (mode "steer"), so that
// its next run knows; a dismissal takes the participant out of its team and drops the team's
// cached session, so that the team's next run is built from the store without it.
//
// Ownership: shares the store's views with the assembly.
// Errors: {"error": text}, 400 for a refused edit, 404 with the store's text for an unknown
// employee, 409 for a model or toolbox edit of an employee without a runtime configuration, 500
// for a store failure (a refused edit stores nothing; a failure after the record's write keeps it).
// Thread-safety: the handlers run from any thread, concurrently.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/base/clock.h"
#include "internal/domain/employee.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::store {
class AgentInboxStore;
class ConversationStore;
class EmployeeStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::employees {

// The most an edit's body may hold: a custom portrait of 2 MiB as a data URL inside the JSON.
inline constexpr uint64_t kEmployeeEditBodyLimit = uint64_t{3} << 20;

struct EmployeeRoutesDeps {
  std::shared_ptr<store::SettingsReader> Settings;  // the model settings and the installed plugins
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::EmployeeStore> Employees;
  std::shared_ptr<store::AgentInboxStore> Inbox;  // where the profile notices go
  // Drops the run engine's cached session of a team conversation. Absent: nothing to drop.
  std::function<void(std::string_view conversation_id)> DropSession;
  const base::Clock* Clock = nullptr;  // null: base::SystemClock()
};

class EmployeeRoutes final : public RouteGroup {
 public:
  explicit EmployeeRoutes(EmployeeRoutesDeps deps);

  std::vector<Route> Routes() override;

 private:
  void handleListEmployees(httpserver::Request& r, httpserver::ResponseWriter& w);
  // Below either prefix: the employee ID from the path, then the edit or the dismissal.
  void handleEmployeeAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleUpdateEmployeeModel(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  void handleFireEmployee(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);

  // The notice of a new name or gender in the employee's inbox, stamped now.
  base::Status enqueueEmployeeNameChangeNotice(const base::Context& ctx, base::Time now,
                                               const domain::Employee& employee);
  base::Status enqueueEmployeeGenderChangeNotice(const base::Context& ctx, base::Time now,
                                                 const domain::Employee& employee);

  std::shared_ptr<store::SettingsReader> settings_;
  std::shared_ptr<store::ConversationStore> conversations_;
  std::shared_ptr<store::EmployeeStore> employees_;
  std::shared_ptr<store::AgentInboxStore> inbox_;
  std::function<void(std::string_view)> drop_session_;
  const base::Clock* clock_;
};

}  // namespace velmar::api::employees
