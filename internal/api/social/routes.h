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
// Attachments (attachment_routes.cpp): POST /attachments takes a multipart form (the fields "id",
// "target_type" and "target_id", then the file part "file"; at most 50 MiB + 64 KiB), stores the
// file in the cache, hands it to the cloud and answers 201 {"data": {"attachment"}};
// GET /attachments/{id}/content serves an attachment of the signed-in account, downloading it
// first when it is not local. A peer's file is shown inline only when its bytes are a PNG, JPEG,
// GIF or WebP; anything else goes out as an "application/octet-stream" attachment, and every
// answer carries nosniff and a sandbox policy, so no file runs script on this origin.
//
// Business circle (business_circle_upload.cpp): POST /business-circle/images takes a multipart form
// (the field "id", then the file part "file"; one image of 1 byte to 10 MiB) and hands the image to
// the cloud as the chairman, naming no employee (503 "商务圈服务暂时不可用" without a manager). Its
// answer and every forwarded business-circle answer point the cloud's image addresses at this proxy
// (business_circle_urls.h).
//
// GET /events (event_stream.cpp): a server-sent event stream of the social events: ": connected"
// at once, ": heartbeat" every 20 s, each event as "event: update" with its JSON payload.
//
// Friend messages (friend_messages.cpp): GET /friends/{user}/messages lists the stored history,
// POST stores {"id" (a UUID), "content", "attachment_ids"} as "sending", hands it to the cloud and
// answers 202 with the message "queued" (a refusal leaves it "failed" and passes the cloud's
// answer). Group messages (group_messages.cpp): GET /groups/{id}/messages, POST (the chairman's
// message, 201 "delivered") and PUT /groups/{id}/secretary, which makes the executive assistant the
// company's secretary in the group (the request's body is not read).
//
// Errors: without a manager every other path answers 503 "在线好友服务尚未配置"; without the attachment
// transfer the attachment paths answer 503 "本机附件能力暂时不可用".
// Ownership: shares the manager with the rest of the program.
// Thread-safety: the handlers keep no state; the manager serialises the cloud calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/base/clock.h"

namespace velmar::store {
class FriendMessageStore;
}  // namespace velmar::store

namespace velmar::cloudnode {
class Manager;
}  // namespace velmar::cloudnode

namespace velmar::social {

class SocialAttachmentTransfer;
class SocialEventBroker;
class SocialGroups;

struct SocialRoutesDeps {
  std::shared_ptr<cloudnode::Manager> Manager;               // null: every path refuses
  std::shared_ptr<SocialAttachmentTransfer> Attachments;     // null: the attachment paths refuse
  std::shared_ptr<SocialEventBroker> Events;                 // null: a broker of the routes' own
  std::shared_ptr<store::FriendMessageStore> Friends;        // null: the friend message paths refuse
  std::shared_ptr<SocialGroups> Groups;                      // null: the group message paths refuse
  const base::Clock* Clock = nullptr;                        // null: base::SystemClock()
};

class SocialRoutes final : public api::RouteGroup {
 public:
  explicit SocialRoutes(SocialRoutesDeps deps);
  // manager may be null: the routes then refuse every request.
  explicit SocialRoutes(std::shared_ptr<cloudnode::Manager> manager);

  std::vector<api::Route> Routes() override;

 private:
  void handleSocial(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSession(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleLogout(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleAttachmentUpload(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleBusinessCircleImageUpload(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleAttachmentContent(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& id);
  void serveSocialEvents(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleLocalFriendMessages(httpserver::Request& r, httpserver::ResponseWriter& w, const std::string& friend_id);
  void handleLocalSocialGroupMessages(httpserver::Request& r, httpserver::ResponseWriter& w,
                                      const std::string& group_id);
  void handleLocalSocialGroupSecretary(httpserver::Request& r, httpserver::ResponseWriter& w,
                                       const std::string& group_id);
  // The signed-in account's user ID; nothing when the 401 was written.
  std::optional<std::string> currentSocialAccountUserID(httpserver::Request& r, httpserver::ResponseWriter& w);

  std::shared_ptr<cloudnode::Manager> manager_;
  std::shared_ptr<SocialAttachmentTransfer> attachments_;
  std::shared_ptr<SocialEventBroker> events_;
  std::shared_ptr<store::FriendMessageStore> friends_;
  std::shared_ptr<SocialGroups> groups_;
  const base::Clock* clock_;
};

}  // namespace velmar::social
