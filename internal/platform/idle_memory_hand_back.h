// IdleMemoryHandBack: gives the heap's free pages back to the system (ReturnFreeHeapMemory) once
// the process's work has stopped for a quiet period, not the moment it stops. The threads that
// served a burst (its connections and deliveries) free their last memory only after its last run
// has ended, and a hand back between two close turns of a busy period would cost those turns for
// pages the next one takes again at once. With several malloc arenas (heap_memory.h) the pages a
// burst freed sit in each of them, and only this walk over all of them returns them.
//
// Ownership: the clock must outlive the object. Destroying it calls off a hand back that has not
// begun; one that has begun finishes on the clock's thread.
// Thread-safety: every call may come from any thread; the hand back runs on a thread of the
// clock's (on a ManualClock, the thread that moves it), never inside Busy or Idle.
#pragma once

#include <functional>
#include <memory>

#include "internal/base/clock.h"
#include "internal/base/time.h"

namespace velmar::platform {

class IdleMemoryHandBack {
 public:
  // hand_back is what giving memory back means (ReturnFreeHeapMemory; a test counts calls).
  IdleMemoryHandBack(const base::Clock& clock, base::Duration quiet, std::function<void()> hand_back);
  ~IdleMemoryHandBack();
  IdleMemoryHandBack(const IdleMemoryHandBack&) = delete;
  IdleMemoryHandBack& operator=(const IdleMemoryHandBack&) = delete;

  // Work has begun: a hand back that has not begun yet is called off.
  void Busy();
  // The last work has ended: memory goes back once the quiet period passes with no Busy (a later
  // Idle starts the period again).
  void Idle();

 private:
  struct State;
  const base::Clock& clock_;
  const base::Duration quiet_;
  std::shared_ptr<State> state_;  // shared with the armed timer's callback
};

}  // namespace velmar::platform
