// CodexStub: loopback stand-ins for the two outside services of the ChatGPT account, on one
// port: the OpenAI sign-in service (AuthURL(): "/oauth/token", "/api/accounts/deviceauth/usercode",
// "/api/accounts/deviceauth/token") and the ChatGPT backend (BackendURL() = AuthURL() +
// "/backend-api": "/codex/responses", "/codex/models").
//
// Answers are scripted per route ("POST /oauth/token", path without query): each request takes the
// next queued answer of its route, else the route's default, else 404 "no scripted answer". An
// answer is a status, extra header fields and a body sent in steps (bytes flushed as they are
// given, pauses, a stall that holds the connection until the client goes away, the stub closes or
// ReleaseStalls). Every request is recorded before it is answered.
//
// Helpers build what the real services send: a fake access token (a JWT carrying a ChatGPT
// account ID, unsigned), a token answer, a device-code answer, Codex stream events; and
// PlayBrowser stands for the system browser coming back to the sign-in's loopback callback.
//
// Thread-safety: every method may be called from any thread; answers play on the server's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/openai_server.h"

namespace velmar::testsupport {

struct StubAnswer {
  struct Step {
    enum class Kind { kBytes, kPause, kStall };
    Kind kind = Kind::kBytes;
    std::string bytes;
    std::chrono::milliseconds pause{0};
  };

  // A whole body (JSON by default).
  static StubAnswer Body(int status, std::string body, std::string content_type = "application/json");
  // A 200 event stream of "data: PAYLOAD" events.
  static StubAnswer Events(const std::vector<std::string>& payloads);
  // Holds the request without answering anything, not even the header.
  static StubAnswer StallBeforeHeaders();

  StubAnswer& Header(std::string name, std::string value);
  StubAnswer& Bytes(std::string bytes);
  // "data: " + payload + "\n\n".
  StubAnswer& Event(std::string_view payload);
  StubAnswer& Pause(std::chrono::milliseconds d);
  StubAnswer& Stall();

  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  bool stall_before_headers = false;
  std::vector<Step> steps;
};

class CodexStub {
 public:
  static base::Result<std::unique_ptr<CodexStub>> Start();
  ~CodexStub();

  // "http://127.0.0.1:PORT": the sign-in service's base address.
  std::string AuthURL() const { return server_->URL(); }
  // "http://127.0.0.1:PORT/backend-api": the backend's base address.
  std::string BackendURL() const { return server_->URL("/backend-api"); }

  // route: "METHOD /path".
  void Enqueue(std::string route, StubAnswer answer);
  void SetDefault(std::string route, StubAnswer answer);

  // Every request so far, or those of one route.
  std::vector<RecordedRequest> Requests(std::string_view route = "") const;
  size_t Count(std::string_view route) const;
  bool WaitForCount(std::string_view route, size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void ReleaseStalls();
  void Close();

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
  void Serve(httpserver::Request& r, httpserver::ResponseWriter& w);
  void Play(const StubAnswer& answer, httpserver::Request& r, httpserver::ResponseWriter& w);
  void WaitStall(const base::Context& ctx);

  std::unique_ptr<LoopbackServer> server_;
  mutable std::mutex mu_;  // guards everything below
  mutable std::condition_variable cv_;
  std::map<std::string, std::deque<StubAnswer>, std::less<>> queues_;
  std::map<std::string, StubAnswer, std::less<>> defaults_;
  std::vector<std::pair<std::string, RecordedRequest>> requests_;  // route, request
  bool released_ = false;
};

}  // namespace velmar::testsupport
