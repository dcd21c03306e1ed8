/*
 * Turns a relayed frame into an in-memory request, runs the matching mobile handler on it and
 * returns what was written. HandleCloudNodeRequest checks the frame and builds the request, then
 * dispatch chooses the handler from the frame's method and path. Refusals and handlers' answers go
 * into the same writer, so the response and the span's status are read from it only after dispatch
 * has returned. The secretary's portrait is the one answer put together here, from the web files.
 */
#include "internal/api/cloudrelay/cloud_node_relay.h"

#include <string_view>
#include <utility>

#include "internal/api/cloudrelay/relay_writer.h"
#include "internal/api/json_response.h"
#include "internal/api/mobile/mobile_paths.h"
#include "internal/api/mobile/portraits.h"
#include "internal/api/static_files.h"
#include "internal/store/errors.h"

namespace velmar::api::cloudrelay {
namespace {

const base::Error kErrRequestInvalid =
    base::Error::Sentinel("云端请求内容无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrNoSuchCapability =
    base::Error::Sentinel("云端请求的本地能力不存在", base::ErrorKind::kNotFound);
const base::Error kErrSecretaryAvatarUnreadable =
    base::Error::Sentinel("读取秘书头像失败，请稍后重试", base::ErrorKind::kInternal);

// A method token of RFC 9110: one or more visible characters other than separators.
bool validMethod(std::string_view method) {
  if (method.empty()) return false;
  for (unsigned char c : method) {
    // The bounds drop blanks, control characters, DEL and every byte of non-ASCII text; the list
    // drops the separators. "G T" fails at its space, 0x20.
    if (c <= ' ' || c >= 0x7f ||
        std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

CloudNodeRelay::CloudNodeRelay(CloudNodeRelayDeps deps) : deps_(std::move(deps)) {}

cloudnode::RelayResponse CloudNodeRelay::HandleCloudNodeRequest(const base::Context& ctx,
                                                                const cloudnode::RelayRequest& request) {
  cloudNodeRelayWriter w;
  // The span starts before the frame is checked, so a refused frame is recorded too. Its route is
  // a fixed text, which keeps paths and the IDs in them out of these attributes.
  auto [span_ctx, span] = observability::Start(
      deps_.Observability, ctx, "HTTP cloud.relay",
      {.Kind = "http",
       .Purpose = "cloud_relay",
       .Attributes = {{"http.request.method", request.Method}, {"http.route", "cloud_relay"}}});

  // The method is checked first, so New never sees one that is not a token. Both arms must have
  // the same type, hence the explicit Result around the failure.
  auto r = validMethod(request.Method)
               ? httpserver::Request::New(request.Method, "http://local" + request.Path)
               : base::Result<httpserver::Request>(base::Fail("invalid method"));
  if (!r || !request.Path.starts_with('/')) {
    writeError(w, kErrRequestInvalid);
  } else {
    r->SetContext(span_ctx);
    r->SetBody(request.Body);
    // The handlers read bodies as JSON only; the app sends nothing else.
    if (request.Method == "POST" || request.Method == "PATCH")
      r->Headers().Set("Content-Type", "application/json");
    dispatch(*r, w, request);
  }

  cloudnode::RelayResponse response = w.response(request.RequestID);
  // A status of 0 means that none was set, which counts as 200 in the span.
  const int status = w.status() == 0 ? 200 : w.status();
  span->SetAttributes({{"http.response.status_code", status}});
  // Only 5xx ends the span as failed; a 400 or 404 is a request that was properly answered.
  if (status >= 500) {
    span->End(observability::kStatusFailed, "internal", std::nullopt);
  } else {
    span->End(observability::kStatusSucceeded, "", std::nullopt);
  }
  return response;
}

// Exact paths are tried first, then the two prefixes, and a path under a prefix never falls
// through to the rules after it. The comparison uses the frame's path as sent, so
// "/api/mobile/directory?x=1" matches nothing and gets the 404.
void CloudNodeRelay::dispatch(httpserver::Request& r, httpserver::ResponseWriter& w,
                              const cloudnode::RelayRequest& request) {
  const std::string& method = request.Method;
  const std::string& path = request.Path;
  mobile::MobileCompanion& handlers = *deps_.Mobile;
  if (method == "GET" && path == "/api/mobile/directory") return handlers.HandleMobileCompanyDirectory(r, w);
  if (method == "GET" && path == "/api/mobile/secretary") return handlers.HandleMobileSecretary(r, w);
  if (method == "POST" && path == "/api/mobile/secretary/messages")
    return handlers.HandleMobileSecretaryMessage(r, w);
  // Without a Transcription handler this test fails and the path runs on to the last line, the
  // same 404 as an unknown path.
  if (method == "POST" && path == "/api/mobile/secretary/transcriptions" && deps_.Transcription) {
    return deps_.Transcription(r, w);
  }
  if (method == "GET" && path == "/api/mobile/secretary/avatar") return serveSecretaryAvatar(r, w);
  if (path.starts_with("/api/mobile/conversations/")) {
    auto route = mobile::mobileCompanyConversationRoute(path);
    if (route && method == "GET")
      return handlers.HandleMobileCompanyConversation(r, w, route->ConversationID, route->Target);
    // A POST must name the messages of a target; on the bare target path it is refused, while GET
    // is accepted there.
    if (route && method == "POST" && route->Messages) {
      return handlers.HandleMobileCompanyMessage(r, w, route->ConversationID, route->Target);
    }
    return writeError(w, kErrNoSuchCapability);
  }
  if (path.starts_with("/api/mobile/employees/")) {
    // Portraits are read only. A GET that is not for a portrait goes on to the configuration test
    // below, which also takes PATCH.
    if (method == "GET") {
      if (auto employee = mobile::mobileEmployeeAvatarRoute(path))
        return handlers.HandleMobileEmployeeAvatar(r, w, *employee);
    }
    if (auto employee = mobile::mobileEmployeeConfigurationRoute(path);
        employee && (method == "GET" || method == "PATCH")) {
      return handlers.HandleMobileEmployeeConfiguration(r, w, *employee);
    }
    return writeError(w, kErrNoSuchCapability);
  }
  writeError(w, kErrNoSuchCapability);
}

void CloudNodeRelay::serveSecretaryAvatar(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto secretary = deps_.Mobile->MobileSecretaryConversation(r.Context());
  if (!secretary) {
    // Only a missing secretary gets its own answer; any other store error becomes a fixed text, so
    // the store's wording does not reach the app.
    if (secretary.error().Is(store::ErrNotFound)) return writeError(w, mobile::kErrNoSecretary);
    return writeError(w, kErrSecretaryAvatarUnreadable);
  }
  const domain::ConversationAgent& assistant = secretary->Assistant;
  const std::string sprite =
      mobile::mobileSecretaryAvatarURL(assistant.ID, assistant.Name, assistant.Appearance);
  // serveStaticFile takes the file from the request it is given, and r still carries the avatar
  // route, so a second request is made for the sprite's path.
  auto sprite_request = httpserver::Request::New("GET", "http://local" + sprite);
  if (!deps_.WebFiles || !sprite_request) return httpserver::WriteNotFound(w);
  // The context is carried over so that serving the file stays within the relayed request's span.
  sprite_request->SetContext(r.Context());
  serveStaticFile(*deps_.WebFiles, *sprite_request, w);
}

}  // namespace velmar::api::cloudrelay
