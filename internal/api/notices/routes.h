// NoticeRoutes: the chairman's unread notices as the local API serves them, under
// "/v1/message-notices" (the client API) and "/api/message-notices" (the web interface): the
// list, the unread summary the badges poll, and marking read. The two families answer alike.
//
// The notices themselves are the notice service's (internal/notices): the run engine and the
// messaging gateway create them through the same service these endpoints read and mark.
//
// Ownership: shares the notice service with the program's assembly.
// Errors: a store failure is 500 with the store's text; a mark without any filter is 400.
// Thread-safety: the handlers run from any thread, concurrently; the service serialises.
#pragma once

#include <memory>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::notices {
class Service;
}  // namespace velmar::notices

namespace velmar::api::notices {

struct NoticeRoutesDeps {
  // Required.
  std::shared_ptr<::velmar::notices::Service> Notices;
};

class NoticeRoutes final : public RouteGroup {
 public:
  explicit NoticeRoutes(NoticeRoutesDeps deps) : notices_(std::move(deps.Notices)) {}

  std::vector<Route> Routes() override;

 private:
  void handleListMessageNotices(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleMessageNoticeSummary(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleMarkMessageNoticesRead(httpserver::Request& r, httpserver::ResponseWriter& w);

  std::shared_ptr<::velmar::notices::Service> notices_;
};

}  // namespace velmar::api::notices
