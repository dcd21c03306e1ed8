// Server: the HTTP/1.1 server of the local API. It listens on one TCP address and runs every
// connection on a thread of its own, so a handler may block (an event stream waiting for the next
// event, a slow store call) without holding up any other request.
//
// Life cycle: Listen (a failure is reported before anything is served), then Serve on a thread of
// the owner's, which returns when serving ends, always with an error: kErrServerClosed after Close,
// otherwise the failure of the listener. Close ends everything at once: the listener, idle
// keep-alive connections, requests being read, and handlers blocked writing or waiting (their
// request contexts end and their sockets are shut down), then joins every connection thread.
//
// Connections: at most `max_connections` are served at once (a connection counts from its accept
// until its thread ends, a hijacked one while its handler runs). When one more arrives, the
// connection that has waited longest without its client sending a byte is closed to make room
// (and stops counting at once), so that clients that connect and say nothing cannot keep a new
// request out for their whole header time-out. Only when every connection has sent something is
// the newcomer answered at once with 503 {"error":"too many connections"} and closed, without a
// thread. Connections between requests (keep-alive) are never closed for room. When accepting fails
// for lack of file descriptors the server logs one warning, pauses briefly (longer each time, up to
// a second) and goes on; the next such episode, after an accept succeeded, logs again.
//
// Per connection: requests are served one after another (keep-alive, pipelining). Every time limit
// below is a read deadline of the connection's own thread, so none of it touches a lock or a timer
// that other connections share:
// - a request's header must arrive within `read_header_timeout` (counted from the connection's
//   start for the first request, from the first byte of each later one), else the connection is
//   closed;
// - between requests a keep-alive connection waits at most `idle_timeout` for the next one;
// - a body is read only when the handler asks for it (Request::ReadBody, or ReadBodyPiece in
//   pieces), up to the route's limit (Router::RegisterWithBodyLimit, 1 MiB by default) and never
//   more than `max_body_bytes`; reading it, as a whole from its first piece on, may take
//   `body_read_timeout`. A request that announces a body and sends none of
//   it within `body_read_timeout` is closed before any handler runs (unless it asked for
//   "100-continue", which ReadBody then sends). A body the handler left unread is read and dropped
//   after the handler, when it is short enough (256 KiB) and arrives within `body_read_timeout`;
//   otherwise the response says "Connection: close" and the connection ends after it.
// A response is not bound by these limits: an event stream writes for as long as its handler
// runs. There is no write time-out: a client that stops reading holds its handler in Write until it
// goes away or the server closes (event streams send periodic comments, so a vanished peer shows
// up). The client hanging up is noticed while a handler runs and ends the request's context.
//
// A header larger than `max_header_bytes` is answered 431, a malformed request 400; each then
// closes the connection. A handler that throws is answered 500 when nothing of its response was
// sent yet, else its connection is dropped; the process goes on.
//
// Ownership: the Server owns its threads and sockets; handlers must honour the request's context so
// that Close can finish. Destroying the Server closes it; it must not be destroyed while Serve is
// still running on another thread (call Close, let Serve return, then destroy).
// Thread-safety: Listen, Serve, Close and Connections may be called from different threads. Close
// must not be called from a handler (it would wait for its own thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/clock.h"
#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/logging/logger.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::httpserver {

// "http: Server closed": what Serve returns after Close; kUnavailable.
extern const base::Error kErrServerClosed;

// "too many connections": the error of the answer to a connection beyond `max_connections`.
inline constexpr std::string_view kTooManyConnections = "too many connections";

struct ServerOptions {
  // The time limits of the file comment; each must be positive.
  std::chrono::milliseconds read_header_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(2);
  std::chrono::milliseconds body_read_timeout = std::chrono::seconds(30);
  size_t max_connections = 512;
  size_t max_header_bytes = size_t{16} << 10;
  // The most any route may read of a body, whatever its own limit.
  uint64_t max_body_bytes = uint64_t{256} << 20;
  // A response never flushed is held up to this size for one Content-Length send, then streamed.
  size_t max_buffered_response_bytes = size_t{4} << 20;
  // Told about a handler that threw (the request and the exception's text), on the request's thread.
  std::function<void(const Request&, std::string_view)> on_handler_exception;
  // Where the server's own warnings go; the process-wide logger when absent.
  std::optional<logging::Logger> logger;
  // What the responses' Date header reads; borrowed.
  const base::Clock* clock = &base::SystemClock();
};

class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Binds host ":" port and starts listening. The host is used as given: a name, an IPv4 address,
  // an IPv6 address in brackets ("[::1]"), or "" for every interface; port "0" (or "") picks a
  // free port. Returns the bound address, "127.0.0.1:43117" or "[::1]:43117". Errors read
  // "listen tcp HOST:PORT: ..."; a second Listen, or one after Close, fails.
  base::Result<std::string> Listen(std::string_view host, std::string_view port);

  // Accepts connections until Close or a listener failure and returns the error that ended it:
  // kErrServerClosed after Close ("http: Server closed"). Call once, after Listen succeeded.
  base::Error Serve();

  // Closes the listener and every connection (see the file comment) and waits for their threads.
  // Safe to call more than once, and before or without Serve.
  void Close();

  // The bound address after a successful Listen, else "".
  std::string Addr() const;

  // The connections being served now (see "Connections" above).
  size_t Connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmar::httpserver
