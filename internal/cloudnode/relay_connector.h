// Connector: the one WebSocket the bound node keeps open to the cloud, over which the cloud passes
// the mobile companion's requests. Each text message is one request frame (relay_frames.h); the
// connector checks it (relay_rules.h), runs an allowed one through the relay handler in a task of
// its own, at most 16 at once per connection, and writes each answer back as one frame, in the
// order the answers are ready. It reconnects by itself and tells the manager whether the relay is
// online.
//
// The loop (Run): while the node is unbound (no credential file) it looks again every second
// without any request or log line; an unreadable credential is logged and looked at again every
// second. A connection that was established and ended is followed by the next attempt after 1 s;
// attempts that fail wait 1, 2, 4, 8, 16, then 30 s between them, for ever. The credential is read
// again before every attempt, so a new binding or a reconnect pairing applies at the next one.
//
// One connection: "ws"/"wss" + the credential's server address + "/v1/node/connect", with
// "Authorization: Bearer <node secret>", the subprotocol "orlavanta-node.v1" and no compression;
// the dial and handshake take at most 15 s. A server that selects no subprotocol is closed with
// 1008 "云端中继子协议无效". Once up: a message over 8 MiB closes with 1009, one that is not a
// request's JSON with 1007, a request breaking the frame rules with 1008 "云端中继请求协议无效";
// a request off the allow-list is answered 404 and a seventeenth at once 429, and the connection
// stays. Each request has 30 s (the transcription 70 s): the limit ends the handler's context,
// and the connector still sends what the handler returns, checked: a throw becomes 500, a status
// outside 100-599 500, a body over 6 MiB 413, an empty content type "application/octet-stream".
// An answer that cannot be written within 5 s ends the connection.
//
// When a connection ends its requests' contexts are cancelled first and the socket closed; the
// request tasks share the connection, so an answer finished afterwards fails cleanly, and the
// attempt returns once they all returned. Logged texts name the company and node, never the secret.
//
// Ownership: shares the manager with the API; the handler and what it reaches must outlive Run.
// Thread-safety: Run from one task at a time; it ends when its context ends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/cloudnode/credential_file.h"
#include "internal/cloudnode/manager.h"
#include "internal/cloudnode/relay_frames.h"
#include "internal/logging/logger.h"

namespace velmar::cloudnode {

inline constexpr std::string_view kRelaySubprotocol = "orlavanta-node.v1";

struct ConnectorOptions {
  std::shared_ptr<cloudnode::Manager> Manager;  // required
  RelayHandler Handler;                         // required
  logging::Logger Logger;
  // The reconnect waits and every time limit; null: base::SystemClock(). Borrowed.
  const base::Clock* Clock = nullptr;
};

class Connector {
 public:
  explicit Connector(ConnectorOptions options);

  // Connects and reconnects until ctx ends; returns only then, after the last connection's
  // request tasks returned.
  void Run(const base::Context& ctx);

 private:
  struct Connection;
  struct Attempt {
    bool Established = false;
    std::optional<base::Error> Ended;  // what ended it; none for a shutdown that found no connection
  };

  Attempt connectOnce(const base::Context& ctx, const StoredCredential& credential);
  Attempt readRequests(const std::shared_ptr<Connection>& connection);
  RelayResponse executeRequest(const Connection& connection, const RelayRequest& request) const;
  base::Status writeRelayResponse(const Connection& connection, RelayResponse response) const;
  bool waitContext(const base::Context& ctx, base::Duration d) const;

  ConnectorOptions options_;
  const base::Clock& clock_;
};

// The relay's address for a normalised server URL: "http" becomes "ws", "https" "wss", and the
// path "/v1/node/connect" follows.
std::string nodeRelayURL(const std::string& server_url);

}  // namespace velmar::cloudnode
