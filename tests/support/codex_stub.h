// CodexStub: loopback stand-ins for the two outside services of the ChatGPT account, on one
// port: the OpenAI sign-in service (AuthURL(): "/oauth/token", "/api/accounts/deviceauth/usercode",
// "/api/accounts/deviceauth/token") and the ChatGPT backend (BackendURL() = AuthURL() +
// "/backend-api": "/codex/responses", "/codex/models").
//
// Answers are scripted per route as on a StubServer (stub_server.h).
//
// Helpers build what the real services send: a fake access token (a JWT carrying a ChatGPT
// account ID, unsigned), a token answer, a device-code answer, Codex stream events; and
// PlayBrowser stands for the system browser coming back to the sign-in's loopback callback.
//
// Thread-safety: every method may be called from any thread; answers play on the server's threads.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "tests/support/http_client.h"
#include "tests/support/openai_server.h"
#include "tests/support/stub_server.h"

namespace velmar::testsupport {

class CodexStub {
 public:
  static base::Result<std::unique_ptr<CodexStub>> Start();

  // "http://127.0.0.1:PORT": the sign-in service's base address.
  std::string AuthURL() const { return server_->URL(); }
  // "http://127.0.0.1:PORT/backend-api": the backend's base address.
  std::string BackendURL() const { return server_->URL("/backend-api"); }

  // The scripting of StubServer, on the stub's routes ("METHOD /path").
  void Enqueue(std::string route, StubAnswer answer) { server_->Enqueue(std::move(route), std::move(answer)); }
  void SetDefault(std::string route, StubAnswer answer) { server_->SetDefault(std::move(route), std::move(answer)); }
  std::vector<RecordedRequest> Requests(std::string_view route = "") const { return server_->Requests(route); }
  size_t Count(std::string_view route) const { return server_->Count(route); }
  bool WaitForCount(std::string_view route, size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return server_->WaitForCount(route, n, timeout);
  }
  void ReleaseStalls() { server_->ReleaseStalls(); }
  void Close() { server_->Close(); }

  // An unsigned JWT whose payload holds {"https://api.openai.com/auth": {"chatgpt_account_id": ID}}
  // and a nonce, so that tokens of one test differ.
  static std::string AccessToken(std::string_view account_id, std::string_view nonce = "");
  // 200 {"access_token","refresh_token","expires_in"} (plus "id_token", which is ignored).
  static StubAnswer TokenAnswer(std::string_view access_token, std::string_view refresh_token,
                                int64_t expires_in = 3600);
  // 200 {"device_auth_id","user_code","interval"} with interval as JSON text (a number, a quoted
  // text, or "" to leave it out).
  static StubAnswer DeviceCodeAnswer(std::string_view device_auth_id, std::string_view user_code,
                                     std::string_view interval_json);

  // The system browser returning to the callback of an authorization address: a GET of its
  // "redirect_uri" (with the port rewritten to 127.0.0.1) carrying query (e.g. "code=abc&state=...");
  // "{state}" in query is replaced by the address's own state value.
  static base::Result<HttpResponse> PlayBrowser(std::string_view authorization_url, std::string_view query);
  // The value of one query parameter of an address (decoded), or "".
  static std::string QueryParam(std::string_view url, std::string_view name);

 private:
  CodexStub() = default;

  std::unique_ptr<StubServer> server_;
};

}  // namespace velmar::testsupport
