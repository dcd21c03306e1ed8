#include "internal/platform/idle_memory_hand_back.h"

#include <cstdint>
#include <mutex>
#include <utility>

namespace velmar::platform {

struct IdleMemoryHandBack::State {
  explicit State(std::function<void()> fn) : hand_back(std::move(fn)) {}

  // Calls off the armed timer; caller holds mu.
  void disarmLocked() {
    ++period;
    if (armed) (void)timer.Stop();
    armed = false;
  }

  const std::function<void()> hand_back;
  std::mutex mu;
  // Counts quiet periods begun or called off, so that a timer whose callback had already begun
  // when Stop was called sees that its period is over.
  uint64_t period = 0;
  bool armed = false;
  base::Clock::Timer timer;
};

IdleMemoryHandBack::IdleMemoryHandBack(const base::Clock& clock, base::Duration quiet, std::function<void()> hand_back)
    : clock_(clock), quiet_(quiet), state_(std::make_shared<State>(std::move(hand_back))) {}

IdleMemoryHandBack::~IdleMemoryHandBack() { Busy(); }

void IdleMemoryHandBack::Busy() {
  std::lock_guard lock(state_->mu);
  state_->disarmLocked();
}

void IdleMemoryHandBack::Idle() {
  std::lock_guard lock(state_->mu);
  state_->disarmLocked();
  state_->armed = true;
  state_->timer = clock_.AfterFunc(quiet_, [state = state_, period = state_->period] {
    {
      std::lock_guard lock(state->mu);
      if (state->period != period) return;
      state->armed = false;
    }
    state->hand_back();
  });
}

}  // namespace velmar::platform
