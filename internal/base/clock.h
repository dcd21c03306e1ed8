// Clock: where "now" comes from, so that lapses and time-outs can be tested without sleeping.
//
// Code that stamps or compares times takes a `const Clock&` (or a pointer that defaults to
// SystemClock()) instead of calling Time::Now() itself; a test passes a ManualClock and moves it by
// hand. The caller owns the clock it passes and keeps it alive as long as its user.
// Thread-safety: Now() may be called from any thread; ManualClock's setters too.
#pragma once

#include <mutex>

#include "internal/base/time.h"

namespace velmar::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current time, with the offset the clock reports it in.
  virtual Time Now() const = 0;
};

// The machine's clock: Time::Now(), in the machine's local offset. One process-wide instance that is
// never destroyed.
const Clock& SystemClock();

// A clock that moves only when told to. It starts at the time it was made with.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Time start) : now_(start) {}

  Time Now() const override;
  void Set(Time t);
  void Advance(Duration d);

 private:
  mutable std::mutex mu_;
  Time now_;
};

}  // namespace velmar::base
