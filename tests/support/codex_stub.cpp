/*
 * Makes the answers of a sign-in service and plays the browser's part in the redirect. The token
 * and answer builders are plain functions of their arguments, while Start gives the stub its own
 * StubServer.
 */
#include "tests/support/codex_stub.h"

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/url.h"
#include "tests/support/loopback_server.h"

namespace velmar::testsupport {

base::Result<std::unique_ptr<CodexStub>> CodexStub::Start() {
  std::unique_ptr<CodexStub> s(new CodexStub());
  VELMAR_ASSIGN_OR_RETURN(s->server_, StubServer::Start());
  return s;
}

// Joins header, payload and signature with dots as a JWT does. The last part is fixed and not
// computed from the payload, so the token suits code that reads the claims without verifying them.
// A different nonce gives a different token for the same account.
std::string CodexStub::AccessToken(std::string_view account_id, std::string_view nonce) {
  base::Json payload = {{"https://api.openai.com/auth", {{"chatgpt_account_id", std::string(account_id)}}},
                        {"nonce", std::string(nonce)}};
  return base::Base64URLEncode(R"({"alg":"none","typ":"JWT"})") + "." + base::Base64URLEncode(base::EncodeJson(payload)) +
         ".c2lnbmF0dXJl";
}

StubAnswer CodexStub::TokenAnswer(std::string_view access_token, std::string_view refresh_token,
                                  int64_t expires_in) {
  base::Json body = {{"access_token", std::string(access_token)},
                     {"refresh_token", std::string(refresh_token)},
                     {"id_token", "ignored"},
                     {"expires_in", expires_in}};
  return StubAnswer::Body(200, base::EncodeJson(body));
}

StubAnswer CodexStub::DeviceCodeAnswer(std::string_view device_auth_id, std::string_view user_code,
                                       std::string_view interval_json) {
  std::string body = "{\"device_auth_id\":" + base::EncodeJson(base::Json(std::string(device_auth_id))) +
                     ",\"user_code\":" + base::EncodeJson(base::Json(std::string(user_code)));
  // Goes in as raw JSON, so a test can send 5, "5" or a malformed value; empty leaves the field
  // out.
  if (!interval_json.empty()) body += ",\"interval\":" + std::string(interval_json);
  return StubAnswer::Body(200, body + "}");
}

// Returns the first match; a missing parameter and an empty one both give "".
std::string CodexStub::QueryParam(std::string_view url, std::string_view name) {
  const size_t q = url.find('?');
  if (q == std::string_view::npos) return "";
  for (const auto& [k, v] : httpserver::ParseQuery(url.substr(q + 1))) {
    if (k == name) return v;
  }
  return "";
}

base::Result<HttpResponse> CodexStub::PlayBrowser(std::string_view authorization_url,
                                                  std::string_view query) {
  const std::string redirect = QueryParam(authorization_url, "redirect_uri");
  constexpr std::string_view kPrefix = "http://localhost:";
  if (!redirect.starts_with(kPrefix))
    return base::Fail("redirect_uri is not a localhost address: " + redirect);
  const size_t slash = redirect.find('/', kPrefix.size());
  const std::string port = redirect.substr(kPrefix.size(), slash - kPrefix.size());
  const std::string path = slash == std::string::npos ? "/" : redirect.substr(slash);
  std::string q(query);
  if (size_t at = q.find("{state}"); at != std::string::npos) {
    // 7 is the length of "{state}". Just the first placeholder is replaced, so a query without one
    // can send a wrong state or none.
    q.replace(at, 7, QueryParam(authorization_url, "state"));
  }
  return Fetch("127.0.0.1:" + port, "GET", q.empty() ? path : path + "?" + q);
}

}  // namespace velmar::testsupport
