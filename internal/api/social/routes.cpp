/*
 * Sorts each request under the social prefix to a local handler, a manager call or a forwarded
 * cloud request. handleSocial is the single entry for the five method patterns and tests paths in
 * a fixed order: the image upload, the manager check, the exact local paths, those with an ID in
 * them, and last the table behind socialProxyPath. readSocialBody writes its own refusal, so a
 * caller that gets nothing back just stops. Forwarded answers leave through one of the two proxy
 * writers, business-circle bodies being rewritten on the way.
 */
#include "internal/api/social/routes.h"

#include <optional>
#include <string>

#include "internal/api/error_status.h"
#include "internal/api/json_response.h"
#include "internal/api/social/business_circle_urls.h"
#include "internal/api/social/event_broker.h"
#include "internal/api/social/proxy_path.h"
#include "internal/api/social/proxy_response.h"
#include "internal/base/text.h"
#include "internal/cloudnode/manager.h"
#include "internal/httpserver/url.h"

namespace velmar::social {

namespace {

constexpr std::string_view kPrefix = "/api/social";
constexpr size_t kMaxSocialBodyBytes = 128 * 1024;

// The kind of these errors picks the HTTP status in writeError: kInvalidArgument gives 400,
// kUnavailable 503, kNotFound 404 and kInternal 500.
const base::Error kErrBadSocialBody =
    base::Error::Sentinel("请求内容过大或无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrNoManager =
    base::Error::Sentinel("在线好友服务尚未配置", base::ErrorKind::kUnavailable);
const base::Error kErrNoSuchCapability =
    base::Error::Sentinel("在线好友能力不存在", base::ErrorKind::kNotFound);
const base::Error kErrSessionUnreadable =
    base::Error::Sentinel("读取登录状态失败", base::ErrorKind::kInternal);

struct SessionAnswer {
  cloudnode::AccountStatus Data;
};
constexpr auto JsonFields(std::type_identity<SessionAnswer>) {
  return std::tuple{base::JsonField("data", &SessionAnswer::Data)};
}

// The body to send, or nothing when the refusal was written. A blank body is sent as "{}".
std::optional<std::string> readSocialBody(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto body = r.ReadBody();
  // A body of exactly 131072 bytes still passes; one byte more is refused.
  if (!body || body->size() > kMaxSocialBodyBytes) {
    api::writeError(w, kErrBadSocialBody);
    return std::nullopt;
  }
  // Trimming serves the test alone: a body with content goes on byte for byte, outer blanks
  // included.
  if (base::TrimSpace(*body).empty()) return "{}";
  return std::move(*body);
}

// The ID of "GET /api/social/attachments/{id}/content", the one segment decoded.
std::optional<std::string> attachmentContentID(const std::string& method, std::string_view escaped_path) {
  constexpr std::string_view kHead = "/api/social/attachments/";
  constexpr std::string_view kTail = "/content";
  // The length test leaves at least one character for the ID and keeps head (24) and tail (8) from
  // sharing a slash: "/api/social/attachments/content" has 31 characters and is refused here,
  // though it matches both ends.
  if (method != "GET" || escaped_path.size() <= kHead.size() + kTail.size() || !escaped_path.starts_with(kHead) ||
      !escaped_path.ends_with(kTail)) {
    return std::nullopt;
  }
  const std::string_view segment = escaped_path.substr(kHead.size(), escaped_path.size() - kHead.size() - kTail.size());
  // Tested before decoding, so "a/b" is refused while "a%2Fb" counts as one segment and yields the
  // ID "a/b".
  if (segment.find('/') != std::string_view::npos) return std::nullopt;
  auto id = httpserver::PathUnescape(segment);
  if (!id || id->empty()) return std::nullopt;
  return std::move(*id);
}

}  // namespace

// A given clock is kept as a bare pointer and must outlive the routes.
SocialRoutes::SocialRoutes(SocialRoutesDeps deps)
    : manager_(std::move(deps.Manager)),
      attachments_(std::move(deps.Attachments)),
      events_(deps.Events ? std::move(deps.Events) : std::make_shared<SocialEventBroker>()),
      friends_(std::move(deps.Friends)),
      groups_(std::move(deps.Groups)),
      clock_(deps.Clock != nullptr ? deps.Clock : &base::SystemClock()) {}

SocialRoutes::SocialRoutes(std::shared_ptr<cloudnode::Manager> manager)
    : SocialRoutes(SocialRoutesDeps{.Manager = std::move(manager)}) {}

// The handlers capture this, so the object must outlive the routes it returns.
std::vector<api::Route> SocialRoutes::Routes() {
  std::vector<api::Route> routes;
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    routes.push_back({std::string(method) + " /api/social/", [this](auto& r, auto& w) { handleSocial(r, w); }});
  }
  return routes;
}

void SocialRoutes::handleSocial(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::string& method = r.Method();
  // The patterns guarantee the prefix; "/api/social/session" becomes "/session", leading slash
  // kept.
  const std::string local_path = r.Path().substr(kPrefix.size());
  // The upload answers a missing manager in the business circle's own words.
  if (method == "POST" && local_path == "/business-circle/images") return handleBusinessCircleImageUpload(r, w);
  // Everything below relies on this test: handleSession and handleLogout use manager_ without one
  // of their own.
  if (!manager_) return api::writeError(w, kErrNoManager);

  if (method == "GET" && local_path == "/session") return handleSession(r, w);
  if (method == "POST" && (local_path == "/auth/register" || local_path == "/auth/login")) {
    auto body = readSocialBody(r, w);
    if (!body) return;
    const bool registering = local_path == "/auth/register";
    return writeSocialProxyResponse(w, registering ? manager_->RegisterAccount(r.Context(), *body)
                                                   : manager_->LoginAccount(r.Context(), *body));
  }
  if (method == "POST" && local_path == "/auth/logout") return handleLogout(r, w);
  if (method == "POST" && local_path == "/claim-company") {
    return writeSocialProxyResponse(w, manager_->ClaimCurrentCompany(r.Context()));
  }
  if (method == "GET" && local_path == "/events") return serveSocialEvents(r, w);
  if (method == "POST" && local_path == "/attachments") return handleAttachmentUpload(r, w);
  // Takes the escaped path, because in a decoded one a slash inside the ID would look like a
  // separator.
  if (auto id = attachmentContentID(method, r.EscapedPath())) return handleAttachmentContent(r, w, *id);
  // "/groups/g1/messages" gives three segments with s[1] = "g1". A method not named here, such as
  // DELETE, falls through to the table.
  if (auto segments = splitSocialPath(local_path); segments && segments->size() == 3) {
    const std::vector<std::string>& s = *segments;
    const bool get_or_post = method == "GET" || method == "POST";
    if (get_or_post && s[0] == "friends" && s[2] == "messages") return handleLocalFriendMessages(r, w, s[1]);
    if (get_or_post && s[0] == "groups" && s[2] == "messages") return handleLocalSocialGroupMessages(r, w, s[1]);
    if (method == "PUT" && s[0] == "groups" && s[2] == "secretary") return handleLocalSocialGroupSecretary(r, w, s[1]);
  }

  // Looked up before the body is read, so an unknown path is a 404 whatever its body holds.
  const std::optional<std::string> cloud_path = socialProxyPath(method, local_path);
  if (!cloud_path) return api::writeError(w, kErrNoSuchCapability);
  std::string target = *cloud_path;
  if (!r.RawQuery().empty()) target += "?" + r.RawQuery();
  std::string body;
  if (method == "POST" || method == "PUT" || method == "PATCH") {
    auto read = readSocialBody(r, w);
    if (!read) return;
    body = std::move(*read);
  }
  auto answer = manager_->DoSocialRequest(r.Context(), method, target, body);
  // Returns ahead of the URL rewriting, which is meant for JSON and must not touch image bytes.
  if (cloud_path->starts_with("/v1/business-circle/images/")) return writeSocialPeerContent(w, answer);
  // The answer is tested first because an error has no Body to rewrite; it goes straight to the
  // writer.
  if (answer && cloud_path->starts_with("/v1/business-circle/")) {
    answer->Body = rewriteBusinessCircleURLs(std::move(answer->Body));
  }
  writeSocialProxyResponse(w, answer);
}

void SocialRoutes::handleSession(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto status = manager_->AccountStatus(r.Context());
  if (!status) return api::writeError(w, kErrSessionUnreadable);
  api::writeJSON(w, 200, SessionAnswer{.Data = *status});
}

void SocialRoutes::handleLogout(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (auto done = manager_->LogoutAccount(r.Context()); !done) {
    // The cloud refused or could not be reached.
    return api::writeError(w, api::kStatusBadGateway, base::Error::New("退出在线账号失败"));
  }
  w.WriteHeader(204);
}

}  // namespace velmar::social
