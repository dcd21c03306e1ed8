// StubServer: a loopback stand-in for an outside service whose answers are scripted per route
// ("POST /oauth/token": the method and the path without query).
//
// Each request takes the next queued answer of its route, else the route's default, else 404 "no
// scripted answer". An answer is a status, extra header fields and a body sent in steps (bytes
// flushed as they are given, pauses, a stall that holds the connection until the client goes away,
// the stub closes or ReleaseStalls). Every request is recorded before it is answered.
//
// Thread-safety: every method may be called from any thread; answers play on the server's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "tests/support/loopback_server.h"
#include "tests/support/openai_server.h"
#include "tests/support/scripted_steps.h"

namespace velmar::testsupport {

// An event stream written on command: every connection that takes it (StubAnswer::Live) gets a
// 200 "text/event-stream" answer and then, as they come, the bytes Send gives, until EndConnection
// ends that connection's answer, the client goes away or the stub closes. Bytes sent while no
// connection is open wait for the next one.
class LiveStream {
 public:
  void Send(std::string bytes);
  // "data: " + payload + "\n\n".
  void SendEvent(std::string_view payload) { Send("data: " + std::string(payload) + "\n\n"); }
  // Ends the answer of the connection open now (or of the next one).
  void EndConnection();
  // Connections taken so far, and how many of them are still open.
  size_t Connections() const;
  size_t Open() const;
  bool WaitForConnections(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForOpen(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Serves one connection on the calling thread; write returns false once the client is gone.
  void Serve(const base::Context& ctx, const std::function<bool(std::string_view)>& write);
  // Ends every connection's wait (the stub is closing).
  void Close();

 private:
  mutable std::mutex mu_;  // guards everything below
  mutable std::condition_variable cv_;
  std::deque<std::optional<std::string>> pending_;  // nullopt: end the connection
  size_t connections_ = 0;
  size_t open_ = 0;
  bool closed_ = false;
};

struct StubAnswer {
  using Step = ScriptedStep;

  // A whole body (JSON by default).
  static StubAnswer Body(int status, std::string body, std::string content_type = "application/json");
  // A 200 event stream of "data: PAYLOAD" events.
  static StubAnswer Events(const std::vector<std::string>& payloads);
  // Holds the request without answering anything, not even the header.
  static StubAnswer StallBeforeHeaders();
  // A redirect (301, 302, 307, ...) to location, as written, with an empty body.
  static StubAnswer Redirect(int status, std::string location);
  // A 200 event stream written by stream as the test goes (LiveStream); other steps are ignored.
  static StubAnswer Live(std::shared_ptr<LiveStream> stream);

  StubAnswer& Header(std::string name, std::string value);
  StubAnswer& Bytes(std::string bytes);
  // "data: " + payload + "\n\n".
  StubAnswer& Event(std::string_view payload);
  StubAnswer& Pause(std::chrono::milliseconds d);
  StubAnswer& Stall();
  // Sends the body bytes given so far gzip-compressed, with "Content-Encoding: gzip".
  StubAnswer& Gzip();

  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  bool stall_before_headers = false;
  std::vector<Step> steps;
  std::shared_ptr<LiveStream> live;
};

class StubServer {
 public:
  // Listens on a free port of host (a loopback address).
  static base::Result<std::unique_ptr<StubServer>> Start(std::string_view host = "127.0.0.1");
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  // "127.0.0.1:PORT"
  const std::string& Addr() const { return server_->Addr(); }
  // "http://" + Addr() + path
  std::string URL(std::string_view path = "") const { return server_->URL(path); }

  // route: "METHOD /path".
  void Enqueue(std::string route, StubAnswer answer);
  void SetDefault(std::string route, StubAnswer answer);

  // Every request so far, or those of one route.
  std::vector<RecordedRequest> Requests(std::string_view route = "") const;
  size_t Count(std::string_view route) const;
  bool WaitForCount(std::string_view route, size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void ReleaseStalls();
  // Stops serving (stalled answers are released first). Idempotent.
  void Close();

 private:
  StubServer() = default;
  void Serve(httpserver::Request& r, httpserver::ResponseWriter& w);
  void Play(const StubAnswer& answer, httpserver::Request& r, httpserver::ResponseWriter& w);

  Stalls stalls_;  // outlives the server's threads, which hold stalls
  std::unique_ptr<LoopbackServer> server_;
  mutable std::mutex mu_;  // guards everything below
  mutable std::condition_variable cv_;
  std::map<std::string, std::deque<StubAnswer>, std::less<>> queues_;
  std::map<std::string, StubAnswer, std::less<>> defaults_;
  std::vector<std::pair<std::string, RecordedRequest>> requests_;  // route, request
  std::vector<std::shared_ptr<LiveStream>> live_;  // every live stream an answer named, closed with the stub
};

}  // namespace velmar::testsupport
