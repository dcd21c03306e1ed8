// SynthesisStandIn: a loopback stand-in of DashScope's realtime synthesis service, on our own HTTP
// server and WebSocket layer, at ws://127.0.0.1:PORT/rt.
//
// It refuses an upgrade without "Authorization: Bearer ..." (401), records each connection's
// request target and headers and every message the client sent, opens with session.created,
// answers session.update with session.updated and session.finish with session.finished, and once
// input_text_buffer.commit arrived plays its script: audio deltas (one pause apart when the
// script asks for one), response.done, error events, a delta that decodes to nothing, a binary
// message and an oversized text message. A script without steps holds the connection until the
// client closes it.
//
// Thread-safety: Start, SetScript, Sessions and the waits from the test thread; connections are
// served on the server's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/httpserver/header.h"
#include "tests/support/loopback_server.h"

namespace velmar::testsupport {

struct SynthesisStep {
  enum class Kind { kDelta, kDone, kError, kEmptyDelta, kBinary, kOversized };
  Kind What = Kind::kDelta;
  std::string Audio;  // a delta's bytes (sent as standard base64)
  std::string Code, Message;  // an error event's details; both empty: an empty error object

  static SynthesisStep Delta(std::string audio) { return {Kind::kDelta, std::move(audio)}; }
  static SynthesisStep Done() { return {Kind::kDone}; }
  static SynthesisStep Error(std::string code, std::string message) {
    return {Kind::kError, "", std::move(code), std::move(message)};
  }
  // A delta whose base64 decodes to no bytes.
  static SynthesisStep EmptyDelta() { return {Kind::kEmptyDelta}; }
  static SynthesisStep Binary() { return {Kind::kBinary}; }
  // A text message of 4,194,305 bytes.
  static SynthesisStep Oversized() { return {Kind::kOversized}; }
};

struct SynthesisScript {
  std::vector<SynthesisStep> OnCommit = {SynthesisStep::Delta(std::string("\x01\x02\x03\x04", 4)),
                                         SynthesisStep::Done()};
  // The pause before each delta after the first.
  std::chrono::milliseconds DeltaInterval{0};
};

// One connection as the stand-in saw it.
struct SynthesisSession {
  std::string Target;  // the request's path and query
  httpserver::Header RequestHeaders;
  std::vector<std::string> Messages;  // every text message the client sent, in order
  // When each delta left the stand-in (its write returned), in order.
  std::vector<std::chrono::steady_clock::time_point> DeltaSentAt;
  // The client's close status (0 when the connection ended without a close frame); set once Ended.
  int CloseCode = 0;
  bool Ended = false;
};

class SynthesisStandIn {
 public:
  static base::Result<std::unique_ptr<SynthesisStandIn>> Start(SynthesisScript script = {});
  ~SynthesisStandIn();

  // "ws://127.0.0.1:PORT/rt"
  std::string URL() const;
  // The script of connections that open from now on.
  void SetScript(SynthesisScript script);
  // A copy of every connection so far, oldest first.
  std::vector<SynthesisSession> Sessions() const;
  // The session at index once it ended (kStateWait at most); an error otherwise.
  base::Result<SynthesisSession> EndedSession(size_t index) const;
  // Waits until the session at index received at least n messages.
  bool WaitForMessages(size_t index, size_t n) const;

 private:
  SynthesisStandIn() = default;
  void serve(httpserver::Request& r, httpserver::ResponseWriter& w);

  mutable std::mutex mu_;  // guards script_ and sessions_
  mutable std::condition_variable changed_;
  SynthesisScript script_;
  std::vector<SynthesisSession> sessions_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace velmar::testsupport
