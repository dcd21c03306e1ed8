// PermissionRoutes: the user's answers to agents' permission requests as the local API serves
// them, under "/v1/permissions" (the client API) and "/api/permissions" (the web interface): the
// list of pending or handled requests, the pending count, and approve or reject. The two families
// answer alike.
//
// The requests and their answers belong to the approval service (internal/permissions), in which
// the runs wait; the endpoints only read its records and hand it the user's decisions. Each
// listed record carries what the user needs to recognise it (conversation, agent, team, project),
// looked up in the store.
//
// Ownership: shares the approval service and the store with the program's assembly.
// Errors: a bad state filter or scope is 400, an unknown request 404, one handled already 409, a
// store failure 500.
// Thread-safety: the handlers run from any thread, concurrently; the service serialises.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/domain/permission_record.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/permissions/service.h"
#include "internal/store/conversation_store.h"
#include "internal/store/run_store.h"

namespace velmar::api::permissions {

struct PermissionRoutesDeps {
  // Absent: nothing is listed, the pending count is 0 and every answer is "not found".
  std::shared_ptr<::velmar::permissions::InteractiveService> Permissions;
  // Where a record's run and conversation are looked up for its context; absent: the context
  // holds only what the request itself names.
  std::shared_ptr<store::RunStore> Runs;
  std::shared_ptr<store::ConversationStore> Conversations;
};

class PermissionRoutes final : public RouteGroup {
 public:
  explicit PermissionRoutes(PermissionRoutesDeps deps)
      : permissions_(std::move(deps.Permissions)),
        runs_(std::move(deps.Runs)),
        conversations_(std::move(deps.Conversations)) {}

  std::vector<Route> Routes() override;

 private:
  void handleListPermissions(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePermissionSummary(httpserver::Request& r, httpserver::ResponseWriter& w);
  // Approves or rejects the request the path names below the family's prefix ("ID/approve",
  // "ID/reject").
  void handlePermissionAction(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view prefix);
  base::Json permissionRecordResponse(const base::Context& ctx, const domain::PermissionRecord& record) const;

  std::shared_ptr<::velmar::permissions::InteractiveService> permissions_;
  std::shared_ptr<store::RunStore> runs_;
  std::shared_ptr<store::ConversationStore> conversations_;
};

}  // namespace velmar::api::permissions
