// The package's WebSocket translation unit: Beast drives every connection asynchronously on a
// thread of its own, so that reads, writes, pings and close frames never race on the socket, and
// callers wait for each operation's end on their own task.
#include <utility>  // before Asio: Boost 1.74 uses std::exchange without including it

#include "internal/httpserver/websocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/base/base64.h"
#include "internal/base/text.h"
#include "internal/httpserver/conn_internal.h"
#include "internal/httpserver/url.h"

namespace velmar::httpserver {

// Failure returns this as it is when our side closed the connection. When the peer's close frame
// ended it, the error carries a WebSocketCloseStatus with the peer's code and reason as well.
const base::Error kErrWebSocketClosed = base::Error::Sentinel("websocket: connection closed");
const base::Error kErrWebSocketMessageTooBig =
    base::Error::Sentinel("websocket: message too big", base::ErrorKind::kPayloadTooLarge);

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Bounds the opening and the closing handshakes, so that a peer that never answers a close frame
// cannot hold Close.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

using Done = std::function<void(beast::error_code)>;

}  // namespace

// The state behind a WebSocket: one event loop, the thread that runs it and the stream it drives.
// Socket work is handed to that thread with post, and the calling task blocks in Run until the
// work ends. Dialing and accepting fill in the stream before they post the first operation on it.
struct WebSocket::Impl {
  Impl() : work(ioc.get_executor()), resolver(ioc) {
    runner = std::jthread([this] { ioc.run(); });
  }
  // Beast's handshake timers outlive a failed handshake; stopping the loop drops them with every
  // other pending handler, whose callers are gone by now.
  ~Impl() {
    closed = true;
    // Posted rather than called, because the socket belongs to the loop's thread. The join below
    // then makes sure that the thread has left run() before the members it uses are destroyed.
    net::post(ioc, [this] {
      CloseSocket();
      ioc.stop();
    });
    runner.join();
  }

  // Runs op on the connection's thread and waits for its end; ctx ending meanwhile closes the
  // connection, which ends op.
  beast::error_code Run(const base::Context& ctx, const std::function<void(Done)>& op) {
    // Shared, because std::function needs a copyable callable and a promise can only be moved. It
    // also keeps the promise alive if set_value is still returning on the loop's thread when the
    // caller wakes up.
    auto promise = std::make_shared<std::promise<beast::error_code>>();
    std::future<beast::error_code> finished = promise->get_future();
    base::Context::Registration wake = ctx.OnDone([this] { CloseNow(); });
    // op can be captured by reference because this function does not return before the operation
    // has reported its end. For the same reason callers may hand their own locals to an operation.
    // Run must not be called on the connection's thread, which would then wait for itself.
    net::post(ioc, [&op, promise] { op([promise](beast::error_code ec) { promise->set_value(ec); }); });
    return finished.get();
  }

  // The two stream types have no common base, so f is a generic lambda compiled for each of them.
  // One stream has to exist already: without a TLS stream, plain is dereferenced unchecked.
  template <class F>
  void WithStream(F&& f) {
    if (tls) {
      f(*tls);
    } else {
      f(*plain);
    }
  }

  beast::tcp_stream& Lowest() {
    return tls ? beast::get_lowest_layer(*tls) : beast::get_lowest_layer(*plain);
  }

  // Takes no lock, so it can break off a Write or Close that is waiting with write_mu held. The
  // flag is set before the post, so that an operation failing because of the closed socket already
  // finds it true in Failure.
  void CloseNow() {
    closed = true;
    net::post(ioc, [this] { CloseSocket(); });
  }

  // On the connection's thread.
  void CloseSocket() {
    // Ends a pending lookup, which has no socket yet that could be closed to stop it.
    resolver.cancel();
    // The destructor can get here before a stream exists, for example when AcceptWebSocket fails
    // to assign the descriptor.
    if (!plain && !tls) return;
    beast::error_code ignored;
    // Errors are ignored because the socket may be unconnected or closed already: CloseNow
    // followed by the destructor comes through here twice. Closing makes the pending operations
    // complete with an error, which is what releases the callers blocked in Run.
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Lowest().socket().close(ignored);
  }

  template <class Stream>
  void Configure(Stream& ws, beast::role_type role, size_t read_limit) {
    websocket::stream_base::timeout timeout = websocket::stream_base::timeout::suggested(role);
    timeout.handshake_timeout = kHandshakeTimeout;
    // With no idle limit and no automatic pings, a silent peer is not dropped. A Read then waits
    // until a message arrives, its ctx ends or the connection closes.
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws.set_option(timeout);
    ws.read_message_max(read_limit);
  }

  // Turns the error code of a failed operation into the error callers see. The order of the checks
  // matters, since one cause can show up as several of these conditions.
  base::Error Failure(const base::Context& ctx, std::string_view op, beast::error_code ec) {
    if (ec == websocket::error::closed) {
      WebSocketCloseStatus status;
      WithStream([&](auto& ws) { status = {ws.reason().code, std::string(ws.reason().reason)}; });
      return base::Error::WithPayload(kErrWebSocketClosed.Text(), status, kErrWebSocketClosed);
    }
    if (ec == websocket::error::message_too_big) return kErrWebSocketMessageTooBig;
    // Checked before closed, because a ctx that ends also sets closed through CloseNow. The caller
    // then gets the reason of its own context instead of a plain "connection closed".
    if (std::optional<base::Error> err = ctx.Err()) return *err;
    if (closed) return kErrWebSocketClosed;
    return base::Error::New("websocket: " + std::string(op) + ": " + ec.message());
  }

  // The hint 1 tells Asio that a single thread runs the loop. Declared first, the loop is
  // destroyed after the resolver and the streams that refer to it.
  net::io_context ioc{1};
  // Keeps run() from returning while no operation is pending; without it the thread would end in
  // the gaps between two calls of Run.
  net::executor_work_guard<net::io_context::executor_type> work;
  tcp::resolver resolver;
  std::optional<ssl::context> tls_context;  // outlives the TLS stream, declared before it
  // At most one of plain and tls is set, and WithStream and Lowest choose by whether tls is.
  std::unique_ptr<PlainStream> plain;
  std::unique_ptr<TlsStream> tls;
  std::string subprotocol;
  // A connection taken over from our server: what its request's log learns of the session.
  std::shared_ptr<TakeoverReport> report;
  // Atomic, since callers on different threads set and read it. Once true, it stays true.
  std::atomic<bool> closed = false;
  // Beast runs one write at a time; whole messages from several tasks queue here.
  std::mutex write_mu;
  std::jthread runner;  // last: started once the members it uses exist
};

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;

base::Result<WebSocketMessage> WebSocket::Read(const base::Context& ctx) {
  // Beast joins the fragments of a message, so buffer receives it whole, up to the limit given to
  // Configure. No lock is taken here, which lets a Read wait while others write, but Beast allows
  // one read at a time on a stream, so a connection needs a single reader.
  beast::flat_buffer buffer;
  bool text = false;
  beast::error_code ec = impl_->Run(ctx, [&](Done done) {
    impl_->WithStream([&](auto& ws) {
      // The message type is taken on the loop's thread, before done wakes the caller. A ctx that
      // ends during the read closes the whole connection, so a Read cannot be cancelled and then
      // tried again.
      ws.async_read(buffer, [&ws, &text, done](beast::error_code ec, size_t) {
        text = ws.got_text();
        done(ec);
      });
    });
  });
  if (ec) return base::Fail(impl_->Failure(ctx, "read", ec));
  return WebSocketMessage{text ? WebSocketMessageType::kText : WebSocketMessageType::kBinary,
                          beast::buffers_to_string(buffer.data())};
}

base::Status WebSocket::Write(const base::Context& ctx, WebSocketMessageType type, std::string_view data) {
  // Held until the message is out, so messages of several tasks go out one after the other. closed
  // is checked under the lock because the connection may have been closed during the wait for it.
  std::lock_guard lock(impl_->write_mu);
  if (impl_->closed) return base::Fail(kErrWebSocketClosed);
  beast::error_code ec = impl_->Run(ctx, [&](Done done) {
    impl_->WithStream([&](auto& ws) {
      // The type is a setting of the stream, not an argument of the write, so it has to be set
      // before each message and together with its write.
      ws.binary(type == WebSocketMessageType::kBinary);
      ws.async_write(net::buffer(data.data(), data.size()),
                     [done](beast::error_code ec, size_t) { done(ec); });
    });
  });
  if (ec) return base::Fail(impl_->Failure(ctx, "write", ec));
  // Counts the payload without the frame headers, and only after the write succeeded. write_mu is
  // still held, so writers do not add at the same time.
  if (impl_->report) impl_->report->bytes_sent += data.size();
  return base::Ok();
}

// Performs the closing handshake: it waits for a Write in progress, sends the close frame and
// waits for the peer's answer. CloseNow is the way out that does not wait.
base::Status WebSocket::Close(int code, std::string_view reason) {
  std::lock_guard lock(impl_->write_mu);
  if (impl_->closed) return base::Fail(kErrWebSocketClosed);
  websocket::close_reason why(static_cast<websocket::close_code>(code), reason);
  // No caller's context applies here; the handshake timeout set in Configure ends the wait if the
  // peer stays silent.
  beast::error_code ec = impl_->Run(base::Context::Background(), [&](Done done) {
    impl_->WithStream([&](auto& ws) { ws.async_close(why, done); });
  });
  // Closes the socket even if the handshake failed. From here on Write and Close return
  // kErrWebSocketClosed.
  impl_->CloseNow();
  if (ec) return base::Fail(base::Error::New("websocket: close: " + ec.message()));
  return base::Ok();
}

void WebSocket::CloseNow() { impl_->CloseNow(); }

const std::string& WebSocket::Subprotocol() const { return impl_->subprotocol; }

namespace {

struct DialTarget {
  bool Secure = false;
  std::string Host;  // without brackets, for resolving and TLS
  std::string Port;
  std::string Authority;  // as written, for the Host header
  std::string Target;     // path and query
};

base::Result<DialTarget> parseDialURL(std::string_view url) {
  DialTarget target;
  std::string_view rest;
  std::string scheme = base::ToLowerASCII(url.substr(0, url.find("://")));
  if (scheme == "ws") {
    rest = url.substr(5);
  } else if (scheme == "wss") {
    target.Secure = true;
    rest = url.substr(6);
  } else {
    return base::Fail("websocket: unsupported URL scheme in \"" + std::string(url) + "\"");
  }
  size_t end = rest.find_first_of("/?#");
  target.Authority = std::string(rest.substr(0, end));
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (size_t hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  target.Target = path.empty() || path.front() == '?' ? "/" + std::string(path) : std::string(path);
  std::string_view authority = target.Authority;
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return base::Fail("websocket: invalid host in \"" + std::string(url) + "\"");
    // Brackets are handled before the search for a colon, since an IPv6 address contains colons
    // itself. In "[::1]:8080" close is 4, so the host is the 3 characters from index 1.
    host = authority.substr(1, close - 1);
    if (authority.size() > close + 1 && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return base::Fail("websocket: missing host in \"" + std::string(url) + "\"");
  target.Host = std::string(host);
  target.Port = port.empty() ? (target.Secure ? "443" : "80") : std::string(port);
  return target;
}

// An HTTP proxy that tunnels the connection with CONNECT.
struct ProxyTarget {
  std::string Host;
  std::string Port;
  std::string Authorization;  // "Basic …" from the address's user information, or ""
};

// "http://[user[:password]@]host[:port][/]": the only proxy form a tunnel is opened through.
base::Result<ProxyTarget> parseProxyURL(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const std::string scheme = base::ToLowerASCII(url.substr(0, scheme_end));
  if (scheme_end == std::string_view::npos || scheme != "http") {
    return base::Fail("websocket: proxy scheme \"" + scheme + "\" is not supported; only http proxies tunnel WebSockets");
  }
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  ProxyTarget proxy;
  // The last '@' ends the user information, so an unescaped '@' in a password still belongs to the
  // password.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // The first colon separates the two parts, and decoding follows the split, so a password may
    // contain ':' plain or as %3A. "u:p%40q:r" gives the user "u" and the password "p@q:r".
    // PathUnescape leaves a '+' as it is.
    const size_t colon = info.find(':');
    auto user = PathUnescape(info.substr(0, colon));
    auto password = PathUnescape(colon == std::string_view::npos ? std::string_view() : info.substr(colon + 1));
    if (!user || !password) return base::Fail("websocket: invalid user information in the proxy address");
    proxy.Authorization = "Basic " + base::Base64Encode(*user + ":" + *password);
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return base::Fail("websocket: invalid proxy host");
    host = authority.substr(1, close - 1);
    if (authority.size() > close + 1 && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return base::Fail("websocket: the proxy address has no host");
  proxy.Host = std::string(host);
  proxy.Port = port.empty() ? "80" : std::string(port);
  return proxy;
}

// Asks the proxy, on the connection made to it, for a tunnel to the target's host and port.
base::Status openTunnel(WebSocket::Impl& c, const base::Context& ctx, beast::tcp_stream& stream,
                        const DialTarget& target, const ProxyTarget& proxy) {
  namespace http = beast::http;
  // parseDialURL removed the brackets of an IPv6 host, and CONNECT needs them back: "::1" with
  // port "443" becomes "[::1]:443".
  const std::string host_port =
      (target.Host.find(':') != std::string::npos ? "[" + target.Host + "]" : target.Host) + ":" + target.Port;
  http::request<http::empty_body> request{http::verb::connect, host_port, 11};
  request.set(http::field::host, host_port);
  if (!proxy.Authorization.empty()) request.set(http::field::proxy_authorization, proxy.Authorization);
  // Writing and reading are two operations on the bare TCP stream, below TLS and WebSocket.
  // request, buffer and parser are locals that stay valid because Run waits for each operation.
  beast::error_code ec = c.Run(ctx, [&](Done done) {
    http::async_write(stream, request, [done](beast::error_code ec, size_t) { done(ec); });
  });
  if (ec) return base::Fail(c.Failure(ctx, "proxy CONNECT", ec));
  // A read may take in more than the header. The surplus stays in this buffer, where the later
  // layers would not see it, so its size is checked once the status is known.
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // an answer to CONNECT has no body: the tunnel follows the header
  ec = c.Run(ctx, [&](Done done) {
    http::async_read_header(stream, buffer, parser, [done](beast::error_code ec, size_t) { done(ec); });
  });
  if (ec) return base::Fail(c.Failure(ctx, "proxy CONNECT", ec));
  const unsigned status = parser.get().result_int();
  if (status < 200 || status > 299) {
    return base::Fail("websocket: the proxy answered " + std::to_string(status) + " to CONNECT " + host_port);
  }
  // The target speaks only after we do, so anything here did not come from it.
  if (buffer.size() != 0) return base::Fail("websocket: the proxy sent data before the tunnel opened");
  return base::Ok();
}

// Compares exactly, including case. handshake uses it to hold the server to the list the client
// sent.
bool offered(const std::vector<std::string>& subprotocols, std::string_view chosen) {
  for (const std::string& name : subprotocols) {
    if (name == chosen) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& value : values) {
    if (!out.empty()) out += ", ";
    out += value;
  }
  return out;
}

template <class Stream>
base::Status handshake(WebSocket::Impl& impl, const base::Context& ctx, Stream& ws, const DialTarget& target,
                       const WebSocketDialOptions& options) {
  // The decorator stays set on ws after this function returns, yet holds options by reference.
  // That works because Beast calls it only while it builds the handshake request.
  ws.set_option(websocket::stream_base::decorator([&options](websocket::request_type& req) {
    req.set(beast::http::field::user_agent, "velmar-go");
    if (!options.Subprotocols.empty()) {
      req.set(beast::http::field::sec_websocket_protocol, joined(options.Subprotocols));
    }
    // These come last, and set() replaces: a caller's header wins over the values above, and of
    // two entries with the same name the later one stays.
    for (const auto& [name, value] : options.Headers) req.set(name, value);
  }));
  websocket::response_type response;
  beast::error_code ec =
      impl.Run(ctx, [&](Done done) { ws.async_handshake(response, target.Authority, target.Target, done); });
  // Beast reports this when the answer is a complete response other than a switch of protocols.
  // The status goes into the payload, so that callers can tell a 401 from a 404 without parsing
  // the text.
  if (ec == websocket::error::upgrade_declined) {
    const int status = static_cast<int>(response.result_int());
    return base::Fail(base::Error::WithPayload("websocket: handshake: the server answered " + std::to_string(status) +
                                                   " instead of switching protocols",
                                               WebSocketUpgradeRefused{status}));
  }
  if (ec) return base::Fail(impl.Failure(ctx, "handshake", ec));
  std::string chosen(response[beast::http::field::sec_websocket_protocol]);
  // An empty choice is accepted even if subprotocols were offered; Subprotocol() then returns "".
  if (!chosen.empty() && !offered(options.Subprotocols, chosen)) {
    ws.set_option(websocket::stream_base::timeout{kHandshakeTimeout, websocket::stream_base::none(), false});
    // The result is dropped because the dial fails either way; the close frame only tells the
    // server why.
    impl.Run(ctx, [&](Done done) {
      ws.async_close(websocket::close_reason(websocket::close_code::protocol_error, "unexpected subprotocol"),
                     done);
    });
    return base::Fail("websocket: the server chose the subprotocol \"" + chosen +
                      "\", which was not offered");
  }
  impl.subprotocol = chosen;
  return base::Ok();
}

}  // namespace

base::Result<std::unique_ptr<WebSocket>> DialWebSocket(const base::Context& ctx, std::string_view url,
                                                       const WebSocketDialOptions& options) {
  // Parsed before Impl exists, so an unusable URL does not start a thread. Every later failure
  // destroys impl on return, which closes the socket and joins the thread.
  VELMAR_ASSIGN_OR_RETURN(DialTarget target, parseDialURL(url));
  auto impl = std::make_unique<WebSocket::Impl>();
  WebSocket::Impl& c = *impl;
  if (target.Secure) {
    // The context must exist before the stream, which keeps a reference to it. Checking against
    // the system's certificate authorities is set up here, the host name check just before the TLS
    // handshake.
    c.tls_context.emplace(ssl::context::tls_client);
    c.tls_context->set_verify_mode(ssl::verify_peer);
    c.tls_context->set_default_verify_paths();
    c.tls = std::make_unique<TlsStream>(c.ioc, *c.tls_context);
    c.Configure(*c.tls, beast::role_type::client, options.ReadLimit);
  } else {
    c.plain = std::make_unique<PlainStream>(c.ioc);
    c.Configure(*c.plain, beast::role_type::client, options.ReadLimit);
  }

  std::optional<ProxyTarget> proxy;
  if (!options.ProxyURL.empty()) {
    VELMAR_ASSIGN_OR_RETURN(proxy, parseProxyURL(options.ProxyURL));
  }
  // With a proxy, only the proxy's name is resolved here; the target's name goes to the proxy
  // inside the CONNECT request.
  const std::string& connect_host = proxy ? proxy->Host : target.Host;
  const std::string& connect_port = proxy ? proxy->Port : target.Port;
  tcp::resolver::results_type endpoints;
  // The handshake timeout starts to count at the WebSocket handshake, so resolving, connecting,
  // the tunnel and TLS rely on ctx to be cut short.
  beast::error_code ec = c.Run(ctx, [&](Done done) {
    c.resolver.async_resolve(connect_host, connect_port,
                             [&endpoints, done](beast::error_code ec, tcp::resolver::results_type found) {
                               endpoints = std::move(found);
                               done(ec);
                             });
  });
  if (ec) return base::Fail(c.Failure(ctx, "resolve " + connect_host, ec));
  ec = c.Run(ctx, [&](Done done) {
    // Tries the resolved addresses in turn until one accepts, so an error here means that none
    // did.
    c.Lowest().async_connect(endpoints, [done](beast::error_code ec, const tcp::endpoint&) { done(ec); });
  });
  if (ec) return base::Fail(c.Failure(ctx, "connect " + (proxy ? "proxy " + connect_host : target.Authority), ec));
  // The tunnel has to stand before TLS begins, since TLS runs end to end with the target and the
  // proxy just passes its bytes on.
  if (proxy) VELMAR_TRY(openTunnel(c, ctx, c.Lowest(), target, *proxy));

  if (c.tls) {
    // Both the server name sent and the name the certificate must match are the target's, also
    // behind a proxy. They have to be set before the handshake that uses them.
    SSL_set_tlsext_host_name(c.tls->next_layer().native_handle(), target.Host.c_str());
    c.tls->next_layer().set_verify_callback(ssl::host_name_verification(target.Host));
    ec = c.Run(ctx, [&](Done done) { c.tls->next_layer().async_handshake(ssl::stream_base::client, done); });
    if (ec) return base::Fail(c.Failure(ctx, "TLS handshake", ec));
    VELMAR_TRY(handshake(c, ctx, *c.tls, target, options));
  } else {
    VELMAR_TRY(handshake(c, ctx, *c.plain, target, options));
  }
  return std::make_unique<WebSocket>(std::move(impl));
}

namespace {

// The host and port of an Origin header value ("https://a.example:8080" gives "a.example:8080");
// "" when it names none ("null", a value without a scheme).
std::string originHost(std::string_view origin) {
  size_t scheme_end = origin.find("://");
  // Excludes "null", which has no "://", and a value that starts with "://".
  if (scheme_end == std::string_view::npos || scheme_end == 0) return "";
  std::string_view rest = origin.substr(scheme_end + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

// Why the request may not become a WebSocket: the status and the text it is answered with.
struct Refusal {
  int Status;
  std::string Text;
};

// Checks the request in order and returns the first reason against it, or nullopt if it may
// proceed. Headers that belong to a refusal, such as Allow with 405, are put into answer, so the
// caller must pass the headers of the response it is about to write.
std::optional<Refusal> refusal(const Request& r, const WebSocketAcceptOptions& options, Header& answer) {
  if (r.Method() != "GET") {
    answer.Set("Allow", "GET");
    return Refusal{405, "WebSocket protocol violation: handshake request method is not GET"};
  }
  if (!HeaderHasToken(r.Headers(), "Connection", "upgrade")) {
    answer.Set("Connection", "Upgrade");
    answer.Set("Upgrade", "websocket");
    return Refusal{426, "WebSocket protocol violation: Connection header does not contain Upgrade"};
  }
  if (!HeaderHasToken(r.Headers(), "Upgrade", "websocket")) {
    answer.Set("Connection", "Upgrade");
    answer.Set("Upgrade", "websocket");
    return Refusal{426, "WebSocket protocol violation: Upgrade header does not contain websocket"};
  }
  if (base::TrimSpace(r.Headers().Get("Sec-WebSocket-Version")) != "13") {
    answer.Set("Sec-WebSocket-Version", "13");
    return Refusal{400, "unsupported WebSocket protocol version (only 13 is supported)"};
  }
  if (base::TrimSpace(r.Headers().Get("Sec-WebSocket-Key")).empty()) {
    return Refusal{400, "WebSocket protocol violation: missing Sec-WebSocket-Key"};
  }
  // Browsers send Origin with a WebSocket handshake, so this check concerns pages of other sites.
  // A request without the header passes, as other clients usually send none.
  if (options.OriginTrusted || !r.Headers().Has("Origin")) return std::nullopt;
  std::string origin = r.Headers().Get("Origin");
  std::string host = originHost(origin);
  if (host.empty()) return Refusal{403, "request Origin \"" + origin + "\" is not a valid URL with a host"};
  if (base::ToLowerASCII(host) != base::ToLowerASCII(r.Host())) {
    return Refusal{403, "request Origin \"" + origin + "\" is not authorized for Host \"" + r.Host() + "\""};
  }
  return std::nullopt;
}

// The first of ours that the client offered, or "".
std::string agreedSubprotocol(const Request& r, const std::vector<std::string>& ours) {
  // The outer loop runs over our names, so our order decides: with ours "v2", "v1" and the offer
  // "v1, v2" the result is "v2". The client may spread its offers over several header lines, each
  // a comma-separated list.
  for (const std::string& name : ours) {
    for (const std::string& value : r.Headers().Values("Sec-WebSocket-Protocol")) {
      for (std::string_view offer : base::Split(value, ',')) {
        if (base::TrimSpace(offer) == name) return name;
      }
    }
  }
  return "";
}

// The upgrade request as it came on the wire, followed by what the client sent after it: Beast
// reads the handshake from it and keeps the rest as the first frames' bytes.
std::string replayedRequest(const Request& r, std::string_view after) {
  std::string raw = "GET " + r.Target() + " HTTP/1.1\r\n";
  for (const auto& [name, value] : r.Headers().Fields()) raw += name + ": " + value + "\r\n";
  raw += "\r\n";
  raw.append(after);
  return raw;
}

}  // namespace

base::Result<std::unique_ptr<WebSocket>> AcceptWebSocket(Request& r, ResponseWriter& w,
                                                         const WebSocketAcceptOptions& options) {
  // Must come before Hijack, because a refusal is still answered through w. After the takeover,
  // failures are only returned to the caller.
  if (std::optional<Refusal> refused = refusal(r, options, w.Headers())) {
    WritePlainError(w, refused->Status, refused->Text);
    return base::Fail(base::Error::New(refused->Text, base::ErrorKind::kPermissionDenied));
  }
  VELMAR_ASSIGN_OR_RETURN(Conn conn, w.Hijack());
  // The buffered bytes and the report are fetched before ReleaseFd takes the descriptor out of
  // conn.
  std::string raw = replayedRequest(r, conn.Buffered());
  std::shared_ptr<TakeoverReport> report = conn.Report();
  // From here this function owns the descriptor and has to close it on failure, until assign
  // succeeds and the socket takes it over.
  int fd = ReleaseFd(conn);
  if (fd < 0) return base::Fail("websocket: the connection was already closed");

  auto impl = std::make_unique<WebSocket::Impl>();
  WebSocket::Impl& c = *impl;
  sockaddr_storage local{};
  socklen_t local_size = sizeof local;
  bool v6 =
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 && local.ss_family == AF_INET6;
  tcp::socket socket(c.ioc);
  beast::error_code ec;
  // Asio wants the address family of an existing descriptor, which getsockname supplied; if that
  // call fails, IPv4 is assumed.
  socket.assign(v6 ? tcp::v6() : tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return base::Fail("websocket: take over the connection: " + ec.message());
  }
  c.plain = std::make_unique<PlainStream>(std::move(socket));
  c.Configure(*c.plain, beast::role_type::server, options.ReadLimit);
  c.subprotocol = agreedSubprotocol(r, options.Subprotocols);
  // Captures the subprotocol by value, so the decorator does not depend on c or on the request.
  c.plain->set_option(
      websocket::stream_base::decorator([subprotocol = c.subprotocol](websocket::response_type& res) {
        res.set(beast::http::field::server, "velmar");
        if (!subprotocol.empty()) res.set(beast::http::field::sec_websocket_protocol, subprotocol);
      }));
  // raw stands in for bytes that the HTTP server already consumed from the socket. The request's
  // context can end the connection during this step; later reads and writes use the context passed
  // to them.
  ec = c.Run(r.Context(), [&](Done done) { c.plain->async_accept(net::buffer(raw), done); });
  if (ec) return base::Fail(c.Failure(r.Context(), "accept", ec));
  // Set only once the handshake has succeeded; a failed accept leaves the report's status
  // untouched. Write adds to the same report from then on.
  if (report) report->status = 101;
  c.report = std::move(report);
  return std::make_unique<WebSocket>(std::move(impl));
}

}  // namespace velmar::httpserver
