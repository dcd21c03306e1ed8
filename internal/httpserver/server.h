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
// Per connection: requests are served one after another (keep-alive, pipelining), each one's header
// must arrive within `read_header_timeout` (counted from the connection's start for the first
// request, from the first byte of each later one) or the connection is closed; an idle
// connection waits without a time limit. A header larger than `max_header_bytes` is answered 431, a
// body larger than `max_body_bytes` 413, a malformed request 400; each then closes the connection.
// Bodies are read whole into memory before the handler runs (chunked request bodies included), so
// `max_body_bytes` bounds what one request can make the server hold; 256 MiB by default, for
// imported packages and recorded audio. A handler that throws is answered 500 when nothing of its
// response was sent yet, else its connection is dropped; the process goes on.
//
// There is no write time-out: a client that stops reading holds its handler in Write until it goes
// away or the server closes (event streams send periodic comments, so a vanished peer shows up).
//
// Ownership: the Server owns its threads and sockets; handlers must honour the request's context so
// that Close can finish. Destroying the Server closes it; it must not be destroyed while Serve is
// still running on another thread (call Close, let Serve return, then destroy).
// Thread-safety: Listen, Serve and Close may be called from different threads. Close must not be
// called from a handler (it would wait for its own thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::httpserver {

// "http: Server closed": what Serve returns after Close.
extern const base::Error kErrServerClosed;

struct ServerOptions {
  std::chrono::milliseconds read_header_timeout = std::chrono::seconds(10);
  size_t max_header_bytes = size_t{16} << 10;
  uint64_t max_body_bytes = uint64_t{256} << 20;
  // A response never flushed is held up to this size for one Content-Length send, then streamed.
  size_t max_buffered_response_bytes = size_t{4} << 20;
  // Told about a handler that threw (the request and the exception's text), on the request's thread.
  std::function<void(const Request&, std::string_view)> on_handler_exception;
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmar::httpserver
