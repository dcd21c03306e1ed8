// Timers: callbacks that run once after a delay, such as the idle stop of a stdio server. A seam,
// so that tests fire what is armed by hand instead of waiting for it.
//
// Thread-safety: AfterFunc and Stop may be called from any thread, also from inside a callback.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velmar::mcp {

class TimerHandle {
 public:
  virtual ~TimerHandle() = default;
  // Disarms the callback; does nothing once it has started.
  virtual void Stop() = 0;
};

class Timers {
 public:
  virtual ~Timers() = default;
  // Runs fn once after delay, in a task of its own, unless the handle is stopped first. The timers
  // keep fn (and what it holds) until it has run or been stopped.
  virtual std::shared_ptr<TimerHandle> AfterFunc(std::chrono::nanoseconds delay, std::function<void()> fn) = 0;
};

// The machine's timers: one process-wide instance that is never destroyed.
Timers& SystemTimers();

}  // namespace velmar::mcp
