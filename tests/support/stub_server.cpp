#include "tests/support/stub_server.h"

#include <cstdlib>
#include <optional>

#include "internal/httpclient/gzip.h"
#include "internal/httpserver/request.h"

namespace velmar::testsupport {
namespace {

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

StubAnswer StubAnswer::Redirect(int status, std::string location) {
  StubAnswer a;
  a.status = status;
  a.content_type = "text/html; charset=utf-8";
  a.Header("Location", std::move(location));
  return a;
}

StubAnswer StubAnswer::Live(std::shared_ptr<LiveStream> stream) {
  StubAnswer a;
  a.content_type = "text/event-stream";
  a.live = std::move(stream);
  return a;
}

void LiveStream::Send(std::string bytes) {
  std::lock_guard lock(mu_);
  pending_.push_back(std::move(bytes));
  cv_.notify_all();
}

void LiveStream::EndConnection() {
  std::lock_guard lock(mu_);
  pending_.push_back(std::nullopt);
  cv_.notify_all();
}

void LiveStream::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

size_t LiveStream::Connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

size_t LiveStream::Open() const {
  std::lock_guard lock(mu_);
  return open_;
}

bool LiveStream::WaitForConnections(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return connections_ >= n; });
}

bool LiveStream::WaitForOpen(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return open_ == n; });
}

void LiveStream::Serve(const base::Context& ctx, const std::function<bool(std::string_view)>& write) {
  // Registered before the lock is taken: it runs at once on an ended context.
  auto wake = ctx.OnDone([this] {
    std::lock_guard woken(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  ++connections_;
  ++open_;
  cv_.notify_all();
  while (true) {
    cv_.wait(lock, [&] { return closed_ || ctx.Done() || !pending_.empty(); });
    if (closed_ || ctx.Done()) break;
    std::optional<std::string> next = std::move(pending_.front());
    pending_.pop_front();
    if (!next) break;
    lock.unlock();
    const bool written = write(*next);
    lock.lock();
    if (!written) break;
  }
  --open_;
  cv_.notify_all();
}

StubAnswer& StubAnswer::Gzip() {
  std::string plain;
  for (const Step& step : steps) {
    if (step.kind == Step::Kind::kBytes) plain += step.bytes;
  }
  auto packed = httpclient::GzipCompress(plain);
  if (!packed) std::abort();
  steps = {{Step::Kind::kBytes, std::move(*packed), {}}};
  return Header("Content-Encoding", "gzip");
}

base::Result<std::unique_ptr<StubServer>> StubServer::Start(std::string_view host) {
  std::unique_ptr<StubServer> s(new StubServer());
  StubServer* self = s.get();
  VELMAR_ASSIGN_OR_RETURN(
      s->server_,
      LoopbackServer::Start(
          [self](httpserver::Request& r, httpserver::ResponseWriter& w) { self->Serve(r, w); }, host));
  return s;
}

StubServer::~StubServer() { Close(); }

void StubServer::Close() {
  ReleaseStalls();
  {
    std::lock_guard lock(mu_);
    for (const auto& stream : live_) stream->Close();
  }
  if (server_) server_->Close();
}

void StubServer::Enqueue(std::string route, StubAnswer answer) {
  std::lock_guard lock(mu_);
  if (answer.live) live_.push_back(answer.live);
  queues_[std::move(route)].push_back(std::move(answer));
}

void StubServer::SetDefault(std::string route, StubAnswer answer) {
  std::lock_guard lock(mu_);
  if (answer.live) live_.push_back(answer.live);
  defaults_[std::move(route)] = std::move(answer);
}

std::vector<RecordedRequest> StubServer::Requests(std::string_view route) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& [r, req] : requests_) {
    if (route.empty() || r == route) out.push_back(req);
  }
  return out;
}

size_t StubServer::Count(std::string_view route) const { return Requests(route).size(); }

bool StubServer::WaitForCount(std::string_view route, size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    size_t count = 0;
    for (const auto& [r, req] : requests_) count += r == route ? 1 : 0;
    return count >= n;
  });
}

void StubServer::ReleaseStalls() { stalls_.Release(); }

void StubServer::Serve(httpserver::Request& r, httpserver::ResponseWriter& w) {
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

void StubServer::Play(const StubAnswer& answer, httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (answer.stall_before_headers && !stalls_.Hold(r.Context())) return;
  w.Headers().Set("Content-Type", answer.content_type);
  for (const auto& [k, v] : answer.headers) w.Headers().Add(k, v);
  w.WriteHeader(answer.status);
  // An event stream goes out as it is written; any other body waits for a pause, a stall or its end.
  const bool streaming = answer.content_type == "text/event-stream";
  if (streaming) w.Flush();
  if (answer.live) {
    answer.live->Serve(r.Context(), [&w](std::string_view bytes) {
      if (!w.Write(bytes)) return false;
      w.Flush();
      return true;
    });
    return;
  }
  (void)PlaySteps(answer.steps, r.Context(), stalls_,
                  {.write =
                       [&w, streaming](std::string_view bytes) {
                         if (!w.Write(bytes)) return false;
                         if (streaming) w.Flush();
                         return true;
                       },
                   .flush = [&w] { w.Flush(); }});
}

}  // namespace velmar::testsupport
