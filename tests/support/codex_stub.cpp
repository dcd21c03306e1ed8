#include "tests/support/codex_stub.h"

#include "internal/base/json.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/url.h"
#include "tests/support/loopback_server.h"

namespace velmar::testsupport {
namespace {

std::string Base64URL(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : bytes) {
    acc = (acc << 8) | uint8_t(ch);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

std::string RouteOf(const httpserver::Request& r) { return r.Method() + " " + r.Path(); }

}  // namespace

StubAnswer StubAnswer::Body(int status, std::string body, std::string content_type) {
  StubAnswer a;
  a.status = status;
  a.content_type = std::move(content_type);
  a.Bytes(std::move(body));
  return a;
}

StubAnswer StubAnswer::Events(const std::vector<std::string>& payloads) {
  StubAnswer a;
  a.content_type = "text/event-stream";
  for (const auto& p : payloads) a.Event(p);
  return a;
}

StubAnswer StubAnswer::StallBeforeHeaders() {
  StubAnswer a;
  a.stall_before_headers = true;
  return a;
}

StubAnswer& StubAnswer::Header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

StubAnswer& StubAnswer::Bytes(std::string bytes) {
  steps.push_back({Step::Kind::kBytes, std::move(bytes), {}});
  return *this;
}

StubAnswer& StubAnswer::Event(std::string_view payload) {
  return Bytes("data: " + std::string(payload) + "\n\n");
}

StubAnswer& StubAnswer::Pause(std::chrono::milliseconds d) {
  steps.push_back({Step::Kind::kPause, {}, d});
  return *this;
}

StubAnswer& StubAnswer::Stall() {
  steps.push_back({Step::Kind::kStall, {}, {}});
  return *this;
}

base::Result<std::unique_ptr<CodexStub>> CodexStub::Start() {
  std::unique_ptr<CodexStub> s(new CodexStub());
  CodexStub* self = s.get();
  VELMAR_ASSIGN_OR_RETURN(
      s->server_, LoopbackServer::Start(
                      [self](httpserver::Request& r, httpserver::ResponseWriter& w) { self->Serve(r, w); }));
  return s;
}

CodexStub::~CodexStub() { Close(); }

void CodexStub::Close() {
  ReleaseStalls();
  if (server_) server_->Close();
}

void CodexStub::Enqueue(std::string route, StubAnswer answer) {
  std::lock_guard lock(mu_);
  queues_[std::move(route)].push_back(std::move(answer));
}

void CodexStub::SetDefault(std::string route, StubAnswer answer) {
  std::lock_guard lock(mu_);
  defaults_[std::move(route)] = std::move(answer);
}

std::vector<RecordedRequest> CodexStub::Requests(std::string_view route) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& [r, req] : requests_) {
    if (route.empty() || r == route) out.push_back(req);
  }
  return out;
}

size_t CodexStub::Count(std::string_view route) const { return Requests(route).size(); }

bool CodexStub::WaitForCount(std::string_view route, size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    size_t count = 0;
    for (const auto& [r, req] : requests_) count += r == route ? 1 : 0;
    return count >= n;
  });
}

void CodexStub::ReleaseStalls() {
  std::lock_guard lock(mu_);
  released_ = true;
  cv_.notify_all();
}

void CodexStub::WaitStall(const base::Context& ctx) {
  auto wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return released_ || ctx.Done(); });
}

void CodexStub::Serve(httpserver::Request& r, httpserver::ResponseWriter& w) {
  RecordedRequest rec;
  rec.method = r.Method();
  rec.target = r.Target();
  rec.headers = r.Headers().Fields();
  rec.body = ReadWholeBody(r);
  const std::string route = RouteOf(r);
  std::optional<StubAnswer> answer;
  {
    std::lock_guard lock(mu_);
    requests_.emplace_back(route, std::move(rec));
    cv_.notify_all();
    if (auto q = queues_.find(route); q != queues_.end() && !q->second.empty()) {
      answer = std::move(q->second.front());
      q->second.pop_front();
    } else if (auto d = defaults_.find(route); d != defaults_.end()) {
      answer = d->second;
    }
  }
  if (!answer) return httpserver::WritePlainError(w, 404, "no scripted answer");
  Play(*answer, r, w);
}

void CodexStub::Play(const StubAnswer& answer, httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (answer.stall_before_headers) {
    WaitStall(r.Context());
    if (r.Context().Done()) return;
  }
  w.Headers().Set("Content-Type", answer.content_type);
  for (const auto& [k, v] : answer.headers) w.Headers().Add(k, v);
  w.WriteHeader(answer.status);
  const bool streaming = answer.content_type == "text/event-stream";
  if (streaming) w.Flush();
  for (const auto& step : answer.steps) {
    switch (step.kind) {
      case StubAnswer::Step::Kind::kBytes:
        if (!w.Write(step.bytes)) return;
        if (streaming) w.Flush();
        break;
      case StubAnswer::Step::Kind::kPause:
        w.Flush();
        if (!r.Context().WaitFor(step.pause)) return;
        break;
      case StubAnswer::Step::Kind::kStall:
        w.Flush();
        WaitStall(r.Context());
        if (r.Context().Done()) return;
        break;
    }
  }
}

std::string CodexStub::AccessToken(std::string_view account_id, std::string_view nonce) {
  base::Json payload = {{"https://api.openai.com/auth", {{"chatgpt_account_id", std::string(account_id)}}},
                        {"nonce", std::string(nonce)}};
  return Base64URL(R"({"alg":"none","typ":"JWT"})") + "." + Base64URL(base::EncodeJson(payload)) +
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
  if (!interval_json.empty()) body += ",\"interval\":" + std::string(interval_json);
  return StubAnswer::Body(200, body + "}");
}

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
    q.replace(at, 7, QueryParam(authorization_url, "state"));
  }
  return Fetch("127.0.0.1:" + port, "GET", q.empty() ? path : path + "?" + q);
}

}  // namespace velmar::testsupport
