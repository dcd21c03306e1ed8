#include "internal/base/clock.h"

namespace velmar::base {
namespace {

class MachineClock final : public Clock {
 public:
  Time Now() const override { return Time::Now(); }
};

}  // namespace

const Clock& SystemClock() {
  static const MachineClock* clock = new MachineClock();
  return *clock;
}

Time ManualClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void ManualClock::Set(Time t) {
  std::lock_guard lock(mu_);
  now_ = t;
}

void ManualClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  now_ = now_.Add(d);
}

}  // namespace velmar::base
