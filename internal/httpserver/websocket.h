// WebSocket: one message-oriented WebSocket connection, either dialled out (DialWebSocket, ws:// or
// wss://) or taken over from an HTTP request of our own server (AcceptWebSocket, over
// ResponseWriter::Hijack).
//
// Messages are whole: Read returns one complete text or binary message and Write sends one. A
// connection has a limit on the size of an incoming message; a larger one fails the connection with
// status 1009 and Read with kErrWebSocketMessageTooBig. Pings are answered by the layer itself.
//
// A context ending while Read or Write waits closes the connection (a half-done read or write
// cannot be taken back), and the call fails with the context's error.
//
// Ownership: the WebSocket owns its socket and one thread of its own that drives it; destroying it
// closes the socket at once (no close handshake) and joins that thread.
// Thread-safety: one Read at a time (one reader task); Write and Close from any number of tasks at
// once, each message going out whole and never interleaved with another; CloseNow from any thread
// at any time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::httpserver {

// Close status codes of RFC 6455 that callers name.
inline constexpr int kWebSocketNormalClosure = 1000;
inline constexpr int kWebSocketGoingAway = 1001;
inline constexpr int kWebSocketProtocolError = 1002;
inline constexpr int kWebSocketMessageTooBig = 1009;
inline constexpr int kWebSocketInternalError = 1011;

// What the peer said when it closed: its status code and reason.
struct WebSocketCloseStatus {
  int Code = 0;
  std::string Reason;
};

// "websocket: connection closed": Read after the peer's close frame (the error carries its
// WebSocketCloseStatus as payload) or after this side closed the connection.
extern const base::Error kErrWebSocketClosed;
// "websocket: message too big": Read of a message past the connection's limit.
extern const base::Error kErrWebSocketMessageTooBig;

// The payload of DialWebSocket's error when the server answered the upgrade request with another
// HTTP status (an error, a redirect, which is never followed): that status.
struct WebSocketUpgradeRefused {
  int Status = 0;
};

enum class WebSocketMessageType { kText, kBinary };

struct WebSocketMessage {
  WebSocketMessageType Type = WebSocketMessageType::kText;
  std::string Data;
};

class WebSocket {
 public:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // The next whole message. Fails with kErrWebSocketClosed, kErrWebSocketMessageTooBig, the
  // context's error, or the transport's error.
  base::Result<WebSocketMessage> Read(const base::Context& ctx);
  // Sends data as one message of the given type.
  base::Status Write(const base::Context& ctx, WebSocketMessageType type, std::string_view data);
  // Sends a close frame with code and reason after the writes under way, waits a bounded time for
  // the peer's close frame, and closes the socket. Later calls fail with kErrWebSocketClosed.
  base::Status Close(int code, std::string_view reason);
  // Closes the socket at once, without a close frame; waiting calls fail. Idempotent.
  void CloseNow();

  // The subprotocol agreed at the handshake, or "" for none.
  const std::string& Subprotocol() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// The limit of an incoming message unless an option sets another.
inline constexpr size_t kDefaultWebSocketReadLimit = 32768;

struct WebSocketDialOptions {
  // Extra request header fields (Authorization, User-Agent, ...); a name given here replaces the
  // layer's own field of that name.
  std::vector<std::pair<std::string, std::string>> Headers;
  // The subprotocols offered, in order of preference; the server must pick one of them, or none
  // when none is offered.
  std::vector<std::string> Subprotocols;
  size_t ReadLimit = kDefaultWebSocketReadLimit;
  // An HTTP proxy ("http://[user:password@]host:port") through which the connection is tunnelled
  // with CONNECT (its user information sent as Basic proxy authorization); empty: direct. The
  // choice of proxy is the caller's (httpclient::ChooseWebSocketProxy).
  std::string ProxyURL;
};

// Connects to a "ws://" or "wss://" URL (TLS with the system's trusted roots, the host name
// checked) and completes the opening handshake, all before ctx ends. Fails on another scheme, on a
// proxy address that is not an http one or a proxy that refuses the tunnel, when
// the connection, the TLS handshake or the upgrade fails (a refused upgrade names the status the
// server answered and carries it as WebSocketUpgradeRefused), and when the server picked a subprotocol that was not offered (the connection
// is then closed with 1002). The context bounds only the dial; pass it to Read and Write as well
// to bound them.
base::Result<std::unique_ptr<WebSocket>> DialWebSocket(const base::Context& ctx, std::string_view url,
                                                       const WebSocketDialOptions& options = {});

struct WebSocketAcceptOptions {
  // Set when the caller has already found the request's Origin acceptable; otherwise the layer
  // accepts only a request without an Origin header or whose Origin's host (with its port) equals
  // the request's Host, ignoring case, and refuses any other with 403.
  bool OriginTrusted = false;
  // The subprotocols this endpoint speaks, in order of preference: the first that the client
  // offered is agreed; none agreed when the client offered none of them.
  std::vector<std::string> Subprotocols;
  size_t ReadLimit = kDefaultWebSocketReadLimit;
};

// Answers a WebSocket upgrade request and takes its connection over. A refused origin (403) or a
// request that is not a valid upgrade (405, 426 or 400) is answered through w with a plain-text
// error, and the error is returned; w must not be used afterwards either way. An accepted
// connection's TakeoverReport (conn.h) gets the status 101 and counts the data of every message
// written.
base::Result<std::unique_ptr<WebSocket>> AcceptWebSocket(Request& r, ResponseWriter& w,
                                                         const WebSocketAcceptOptions& options = {});

}  // namespace velmar::httpserver
