// RecognitionStandIn: a loopback stand-in of DashScope's realtime recognition service, on our own
// HTTP server and WebSocket layer, at ws://127.0.0.1:PORT/.
//
// It refuses an upgrade without "Authorization: Bearer ..." (401), records each connection's
// request headers and every message the client sent, answers run-task with task-started (or
// task-failed when the script says so) and plays its script: one list of steps once the first
// audio message arrived, one once finish-task arrived (by default task-finished). Steps are results,
// heartbeats, task-failed, task-finished, a binary message and an oversized text message.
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

struct RecognitionStep {
  enum class Kind { kResult, kHeartbeat, kTaskFailed, kTaskFinished, kBinary, kOversized };
  Kind What = Kind::kResult;
  std::string Text;
  bool SentenceEnd = false;

  static RecognitionStep Result(std::string text, bool sentence_end = false) {
    return {Kind::kResult, std::move(text), sentence_end};
  }
  static RecognitionStep Heartbeat() { return {Kind::kHeartbeat}; }
  static RecognitionStep TaskFailed() { return {Kind::kTaskFailed}; }
  static RecognitionStep TaskFinished() { return {Kind::kTaskFinished}; }
  static RecognitionStep Binary() { return {Kind::kBinary}; }
  // A text message of 32,769 bytes.
  static RecognitionStep Oversized() { return {Kind::kOversized}; }
};

struct RecognitionScript {
  // Answer run-task with task-failed instead of task-started.
  bool FailToStart = false;
  std::vector<RecognitionStep> OnFirstAudio;
  std::vector<RecognitionStep> OnFinish = {RecognitionStep::TaskFinished()};
};

// One message the client sent, and when it arrived.
struct ReceivedFrame {
  bool Binary = false;
  std::string Data;
  std::chrono::steady_clock::time_point At;
};

// One connection as the stand-in saw it.
struct RecognitionSession {
  httpserver::Header RequestHeaders;
  std::vector<ReceivedFrame> Frames;
  // The client's close status (0 when the connection ended without a close frame); set once Ended.
  int CloseCode = 0;
  bool Ended = false;
};

class RecognitionStandIn {
 public:
  static base::Result<std::unique_ptr<RecognitionStandIn>> Start(RecognitionScript script = {});
  ~RecognitionStandIn();

  // "ws://127.0.0.1:PORT/"
  std::string URL() const;
  // The script of connections that open from now on.
  void SetScript(RecognitionScript script);
  // A copy of every connection so far, oldest first.
  std::vector<RecognitionSession> Sessions() const;
  // The session at index once it ended (kStateWait at most); fails the test otherwise.
  base::Result<RecognitionSession> EndedSession(size_t index) const;
  // Waits until the session at index received at least n messages.
  bool WaitForFrames(size_t index, size_t n) const;

 private:
  RecognitionStandIn() = default;
  void serve(httpserver::Request& r, httpserver::ResponseWriter& w);

  mutable std::mutex mu_;  // guards script_ and sessions_
  mutable std::condition_variable changed_;
  RecognitionScript script_;
  std::vector<RecognitionSession> sessions_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace velmar::testsupport
