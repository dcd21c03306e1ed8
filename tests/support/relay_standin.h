// RelayStandIn: a loopback stand-in of the cloud's relay endpoint (GET /v1/node/connect), on our
// own HTTP server and WebSocket layer, at http://127.0.0.1:PORT (the server address a node's
// credential names).
//
// Each dial is recorded with its request headers. By its mode the stand-in accepts the upgrade
// agreeing on "orlavanta-node.v1", accepts it agreeing on no subprotocol, or refuses it with 401.
// On an accepted connection it records every message the node sends and the node's close status;
// the test sends frames and closes the connection from its side.
//
// Thread-safety: the test thread drives it; connections are served on the server's threads.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/httpserver/header.h"
#include "internal/httpserver/websocket.h"
#include "tests/support/loopback_server.h"

namespace velmar::testsupport {

enum class RelayStandInMode { kAccept, kNoSubprotocol, kRefuse };

// One dial as the stand-in saw it.
struct RelayDial {
  httpserver::Header RequestHeaders;
  bool Accepted = false;
  std::vector<std::string> Messages;  // text messages from the node, in order
  bool Ended = false;                 // refused, or the connection ended (set once, with the status below)
  int CloseCode = 0;                  // the node's close status, 0 without a close frame
  std::string CloseReason;
};

class RelayStandIn {
 public:
  static base::Result<std::unique_ptr<RelayStandIn>> Start(RelayStandInMode mode = RelayStandInMode::kAccept);
  ~RelayStandIn();

  // "http://127.0.0.1:PORT"
  std::string URL() const;
  // How dials from now on are answered.
  void SetMode(RelayStandInMode mode);

  std::vector<RelayDial> Dials() const;
  // The dial at index once it was accepted or refused (kStateWait at most), else an error.
  base::Result<RelayDial> WaitForDial(size_t index) const;
  // The dial at index once it holds at least n messages.
  base::Result<RelayDial> WaitForMessages(size_t index, size_t n) const;
  // The dial at index once its connection ended.
  base::Result<RelayDial> WaitForEnd(size_t index) const;

  // Sends text as one text message on the accepted connection of dial index.
  base::Status Send(size_t index, std::string_view text);
  // Closes that connection from the stand-in's side with a normal closure.
  base::Status Close(size_t index);

 private:
  RelayStandIn() = default;
  void serve(httpserver::Request& r, httpserver::ResponseWriter& w);
  template <class Pred>
  base::Result<RelayDial> waitFor(size_t index, std::string_view what, Pred pred) const;
  std::shared_ptr<httpserver::WebSocket> socket(size_t index) const;

  mutable std::mutex mu_;  // guards everything below
  mutable std::condition_variable changed_;
  RelayStandInMode mode_ = RelayStandInMode::kAccept;
  std::vector<RelayDial> dials_;
  std::vector<std::shared_ptr<httpserver::WebSocket>> sockets_;  // one per dial, null when not accepted
  std::unique_ptr<LoopbackServer> server_;                       // last: stopped before the rest goes
};

}  // namespace velmar::testsupport
