// Scripted steps: how the fake servers (StubServer, OpenAIServer) play the body of a scripted answer.
//
// A body is a list of steps: bytes, a pause, a stall (nothing more is sent until the server releases
// its stalls or the request's context ends, because the client went away or the server is closing)
// and a drop (the connection is to be cut there). PlaySteps plays them on an output the server
// gives: where the bytes go and how what was written is pushed out before the answer waits, so the
// client sees every byte sent before a pause or a stall while it lasts.
//
// Stalls is the one switch that ends a server's stalls: once released, every stall now held and
// every later one passes at once.
//
// Thread-safety: Stalls may be used from any thread; PlaySteps runs on the thread of the request
// it answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"

namespace velmar::testsupport {

struct ScriptedStep {
  enum class Kind { kBytes, kPause, kStall, kDrop };
  Kind kind = Kind::kBytes;
  std::string bytes;
  std::chrono::milliseconds pause{0};
};

class Stalls {
 public:
  // Blocks until Release (before or during the wait) or until ctx ends. False when ctx has ended:
  // the answer must stop.
  bool Hold(const base::Context& ctx);
  void Release();
  // Waits until n holds have ended because their context ended before any Release (a client that
  // gave up on a stalled answer); false after timeout.
  bool WaitForAbandoned(size_t n, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mu_;  // guards everything below
  mutable std::condition_variable cv_;
  bool released_ = false;
  size_t abandoned_ = 0;
};

struct StepOutput {
  // Sends bytes on; false when nothing more can be sent (the client is gone).
  std::function<bool(std::string_view bytes)> write;
  // Pushes out what was written before a pause or a stall; empty when write sends at once.
  std::function<void()> flush;
};

enum class StepsEnd {
  kPlayed,   // every step was played
  kStopped,  // a write failed, or the request's context ended during a pause or a stall
  kDropped,  // a drop step was reached; cutting the connection is the caller's
};

StepsEnd PlaySteps(const std::vector<ScriptedStep>& steps, const base::Context& ctx, Stalls& stalls,
                   const StepOutput& out);

}  // namespace velmar::testsupport
