// The retry rule of a model call, shared by the run engine's model turn and the internal agents: how
// many retries a limit allows and how long to pause before each.
//
// Thread-safety: pure functions (the jitter is the caller's).
#pragma once

#include <functional>

#include "internal/base/time.h"

namespace velmar::runtime {

// Draws a duration from [lower, upper].
using RetryJitter = std::function<base::Duration(base::Duration lower, base::Duration upper)>;

// The retries a configured limit allows: 0 means 4, a negative limit none.
int modelRetries(int configured);

// The pause after the failed attempt (from 1): 4 s doubled per earlier attempt, at most 30 s, drawn
// by jitter from [pause / 2, pause].
base::Duration modelRetryDelay(int attempt, const RetryJitter& jitter);

}  // namespace velmar::runtime
