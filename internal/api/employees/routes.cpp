/*
 * Builds the employee route table by pairing each method and path pattern with one of two
 * handlers, the same pair under both prefixes. The handlers capture this, so the object must
 * outlive the routes it returned.
 */
#include "internal/api/employees/routes.h"

namespace velmar::api::employees {

EmployeeRoutes::EmployeeRoutes(EmployeeRoutesDeps deps)
    : settings_(std::move(deps.Settings)),
      conversations_(std::move(deps.Conversations)),
      employees_(std::move(deps.Employees)),
      inbox_(std::move(deps.Inbox)),
      drop_session_(std::move(deps.DropSession)),
      clock_(deps.Clock ? deps.Clock : &base::SystemClock()) {}

std::vector<Route> EmployeeRoutes::Routes() {
  const httpserver::Handler list = [this](auto& r, auto& w) { handleListEmployees(r, w); };
  const httpserver::Handler action = [this](auto& r, auto& w) { handleEmployeeAction(r, w); };
  std::vector<Route> routes;
  for (std::string_view prefix : {"/api/employees", "/v1/employees"}) {
    const std::string p(prefix);
    routes.push_back({"GET " + p, list});
    routes.push_back({"GET " + p + "/", action});
    // The edit alone carries its own body limit, 3 << 20 = 3145728 bytes.
    routes.push_back({"PATCH " + p + "/", action, kEmployeeEditBodyLimit});
    routes.push_back({"DELETE " + p + "/", action});
  }
  return routes;
}

}  // namespace velmar::api::employees
