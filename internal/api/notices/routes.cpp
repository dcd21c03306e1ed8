/*
 * Binds three handlers to six patterns, so a /v1 path and its /api twin run the same code. The
 * lambdas capture this, so the NoticeRoutes object must outlive the routes that it returns.
 */
#include "internal/api/notices/routes.h"

namespace velmar::api::notices {

std::vector<Route> NoticeRoutes::Routes() {
  const httpserver::Handler list = [this](auto& r, auto& w) { handleListMessageNotices(r, w); };
  const httpserver::Handler summary = [this](auto& r, auto& w) { handleMessageNoticeSummary(r, w); };
  const httpserver::Handler mark_read = [this](auto& r, auto& w) { handleMarkMessageNoticesRead(r, w); };
  return {
      {"GET /v1/message-notices", list},
      {"GET /v1/message-notices/summary", summary},
      {"POST /v1/message-notices/read", mark_read},
      {"GET /api/message-notices", list},
      {"GET /api/message-notices/summary", summary},
      {"POST /api/message-notices/read", mark_read},
  };
}

}  // namespace velmar::api::notices
