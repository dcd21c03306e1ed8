#include "tests/support/scripted_steps.h"

namespace velmar::testsupport {

bool Stalls::Hold(const base::Context& ctx) {
  auto wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return released_ || ctx.Done(); });
    if (!released_) {
      ++abandoned_;
      cv_.notify_all();
    }
  }
  return !ctx.Done();
}

void Stalls::Release() {
  std::lock_guard lock(mu_);
  released_ = true;
  cv_.notify_all();
}

bool Stalls::WaitForAbandoned(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return abandoned_ >= n; });
}

StepsEnd PlaySteps(const std::vector<ScriptedStep>& steps, const base::Context& ctx, Stalls& stalls,
                   const StepOutput& out) {
  for (const ScriptedStep& step : steps) {
    switch (step.kind) {
      case ScriptedStep::Kind::kBytes:
        if (!out.write(step.bytes)) return StepsEnd::kStopped;
        break;
      case ScriptedStep::Kind::kPause:
        if (out.flush) out.flush();
        if (!ctx.WaitFor(step.pause)) return StepsEnd::kStopped;
        break;
      case ScriptedStep::Kind::kStall:
        if (out.flush) out.flush();
        if (!stalls.Hold(ctx)) return StepsEnd::kStopped;
        break;
      case ScriptedStep::Kind::kDrop:
        return StepsEnd::kDropped;
    }
  }
  return StepsEnd::kPlayed;
}

}  // namespace velmar::testsupport
