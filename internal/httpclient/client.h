// Client: outgoing HTTP requests with streamed response bodies, over libcurl.
//
// Every outgoing request of the system that should honour the user's proxy settings uses a Client
// made by `New` (or the shared DefaultClient). A Client holds a proxy rule (proxy.h), applied per
// request, and an overall time-out; callers make a fresh one from the current settings whenever
// they need one, so a proxy change applies to the next client made.
//
// Do sends one request and returns once the response headers have arrived (or the transfer failed);
// the body is then read from Response::body as it arrives, on the reader's own thread: no thread
// of ours sits between the socket and the reader. Whatever the status, the caller closes the body
// (destroying it closes it too).
//
// Cancellation: the context given to Do bounds the whole exchange, the body included. When it ends
// (from any thread), a Do or Read blocked on the network returns at once with an error that Is
// base::kCanceled or base::kDeadlineExceeded. Body::Close may also be called from another thread
// while a Read is blocked: the Read then fails with kErrBodyClosed.
//
// Limits: the overall time-out (New's argument; 0 means none) covers the headers and the body and
// fails with an error that Is kDeadlineExceeded. Per request: connect_timeout (30 s by default) and
// stall_timeout (no byte received for that long; off by default) fail with errors that Is
// kErrTimeout. Redirects are not followed unless the request asks: a redirect must not carry
// credential headers to another host.
//
// A URL holding a control character is refused before anything is sent: kErrControlCharacter
// (url.h).
//
// Errors of Do read `Post "URL": REASON` (the method written as "Get", "Post", ...); errors of Read
// are the reason alone. A connection that breaks inside a body is kErrUnexpectedEOF.
//
// Kinds (base::ErrorKind): the time-outs are deadline exceeded (kErrTimeout, the overall time-out,
// the caller's deadline), a cancelled context or a closed body canceled, a server that cannot be
// reached or breaks off unavailable, a URL curl cannot use (or a refused one) invalid argument, a
// failure of curl itself internal. Do does not fail on a status: a caller that does gives it
// StatusKind (status_kind.h).
//
// A Body is a Reader, so LineReader and EventReader (sse.h) read it as it arrives.
//
// Connection reuse: a Client keeps a few idle connections of finished transfers for its next
// requests; they go away with the Client.
//
// Thread-safety: a Client may be used from any number of threads at once. A Body is read by one
// thread at a time; Close may come from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/http_status.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/httpclient/line_reader.h"
#include "internal/httpclient/proxy.h"

namespace velmar::httpclient {

// "http: read on closed response body"; canceled
extern const base::Error kErrBodyClosed;
// "unexpected EOF": the connection ended inside a body; unavailable
extern const base::Error kErrUnexpectedEOF;
// "timeout": the identity of connect and stall time-outs; deadline exceeded
extern const base::Error kErrTimeout;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of name (compared without regard to case), or "".
std::string HeaderValue(const HeaderList& headers, std::string_view name);

// One part of a multipart/form-data body: data in memory, or the contents of file_path.
struct FormPart {
  std::string name;
  std::string data;
  std::string file_path;
  std::string filename;      // sent as the part's filename; for a file part, defaults to its name
  std::string content_type;  // "" leaves it out (curl picks one for files)
};

struct Request {
  std::string method = "GET";
  std::string url;
  HeaderList headers;  // sent as given; an empty value is sent as an empty field
  std::string body;
  std::vector<FormPart> form;  // non-empty: the body is multipart/form-data (body is ignored)

  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds stall_timeout{0};  // 0: no limit; counted in whole seconds (at least 1)
  bool follow_redirects = false;
  // When not empty: the IP addresses the connection goes to instead of what the URL's host
  // resolves to, tried in order (the host still names the server: the Host field, TLS). For callers
  // that checked where a host leads and must connect exactly there. Not used when the request goes
  // through a proxy, nor for a host that is itself an IP address. Such a transfer's connection is
  // not kept for reuse.
  std::vector<std::string> connect_addresses;
  // PEM files for TLS to the server; empty ones leave curl's defaults. ca_file holds the only
  // certificates that may sign the server's (the system's trust store is not consulted then);
  // client_cert_file and client_key_file are this client's certificate (chain) and private key.
  // A file that cannot be read fails the request.
  std::string ca_file;
  std::string client_cert_file;
  std::string client_key_file;
};

class Body : public Reader {
 public:
  Body();
  Body(Body&&) noexcept;
  Body& operator=(Body&&) noexcept;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  ~Body() override;

  // Blocks until bytes arrive; 0 at the end of the body. After the end or an error, every later
  // call gives the same answer.
  base::Result<size_t> Read(char* buf, size_t n) override;
  // Everything up to `limit` bytes (the rest is left unread), or the read error.
  base::Result<std::string> ReadAll(size_t limit = std::numeric_limits<size_t>::max());
  // Releases the connection. Safe from any thread, any number of times.
  void Close();

  struct Transfer;
  explicit Body(std::shared_ptr<Transfer> transfer);

 private:
  std::shared_ptr<Transfer> transfer_;
};

struct Response {
  int status_code = 0;
  std::string status;  // "200 OK"
  std::string proto;   // "HTTP/1.1"
  HeaderList headers;
  Body body;

  std::string Header(std::string_view name) const { return HeaderValue(headers, name); }
};

struct ClientOptions {
  ProxyConfig proxy;
  std::chrono::milliseconds timeout{0};  // overall, per request, body included; 0: none
  EnvLookup env = ProcessEnv();          // consulted when the settings name no proxy
  const base::Clock* clock = nullptr;    // what the overall time-out runs on; null: base::SystemClock()
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  base::Result<Response> Do(const base::Context& ctx, Request request) const;

  const ClientOptions& Options() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// A client with this proxy rule and overall time-out (0: none), measured on clock (null:
// base::SystemClock()). Never fails: an unusable proxy address fails each request that would use it.
std::shared_ptr<const Client> New(std::string_view http_proxy, std::string_view https_proxy,
                                  std::vector<std::string> no_proxy, std::chrono::milliseconds timeout,
                                  const base::Clock* clock = nullptr);

// The shared client without settings: the environment decides the proxy; no overall time-out.
std::shared_ptr<const Client> DefaultClient();

// The reason phrase of a status code ("Not Found"), or "" for an unknown code.
using base::StatusText;

}  // namespace velmar::httpclient
