/*
 * Binds each handler under both URL families, with the action routes passing their own prefix for
 * the handler to cut off.
 */
#include "internal/api/permissions/routes.h"

namespace velmar::api::permissions {

std::vector<Route> PermissionRoutes::Routes() {
  // The handlers capture this, so the PermissionRoutes object must outlive them.
  const httpserver::Handler list = [this](auto& r, auto& w) { handleListPermissions(r, w); };
  const httpserver::Handler summary = [this](auto& r, auto& w) { handlePermissionSummary(r, w); };
  return {
      {"GET /v1/permissions", list},
      {"GET /v1/permissions/summary", summary},
      {"POST /v1/permissions/",
       [this](auto& r, auto& w) { handlePermissionAction(r, w, "/v1/permissions/"); }},
      {"GET /api/permissions", list},
      {"GET /api/permissions/summary", summary},
      {"POST /api/permissions/",
       [this](auto& r, auto& w) { handlePermissionAction(r, w, "/api/permissions/"); }},
  };
}

}  // namespace velmar::api::permissions
