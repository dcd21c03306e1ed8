// SocialRoutes: the one door of the web interface to the cloud's social features, the path family
// "/api/social/" (GET, POST, PUT, PATCH, DELETE). The browser never talks to the cloud and never
// sees a token: the account's sign-in, state and sign-out are served here, and a fixed table of
// paths (proxy_path.h) is forwarded to the cloud's "/v1/" API as the signed-in account through the
// manager's DoSocialRequest; every other path answers 404 {"error":"在线好友能力不存在"}.
//
// Local paths: GET /session (200 {"data": {"loggedIn", "user", "profile"}}, 500 "读取登录状态失败"),
// POST /auth/register and /auth/login (the body forwarded unchanged; 201 and 200 with user and
// profile), POST /auth/logout (204, 502 "退出在线账号失败"), POST /claim-company.
//
// Bodies: at most 128 KiB are read (a longer or unreadable one is 400 "请求内容过大或无效", nothing
// sent); an empty or blank body is sent as "{}"; GET and DELETE send none. No header of the
// browser's request is passed on. Answers: proxy_response.h.
//
// Errors: without a manager every path answers 503 "在线好友服务尚未配置".
// Ownership: shares the manager with the rest of the program.
// Thread-safety: the handlers keep no state; the manager serialises the cloud calls.
#pragma once

#include <memory>
#include <vector>

#include "internal/api/route_group.h"

namespace velmar::cloudnode {
class Manager;
}  // namespace velmar::cloudnode

namespace velmar::social {

class SocialRoutes final : public api::RouteGroup {
 public:
  // manager may be null: the routes then refuse every request.
  explicit SocialRoutes(std::shared_ptr<cloudnode::Manager> manager);

  std::vector<api::Route> Routes() override;

 private:
  void handleSocial(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSession(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleLogout(httpserver::Request& r, httpserver::ResponseWriter& w);

  std::shared_ptr<cloudnode::Manager> manager_;
};

}  // namespace velmar::social
