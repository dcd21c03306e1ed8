// The retry rule of a model call, shared by the run engine's model turn and the internal agents:
// which failures are tried again, how many retries a limit allows and how long to pause before each.
//
// Thread-safety: pure functions (the jitter is the caller's).
#pragma once

#include <functional>

#include "internal/base/error.h"
#include "internal/base/time.h"

namespace velmar::runtime {

// Draws a duration from [lower, upper].
using RetryJitter = std::function<base::Duration(base::Duration lower, base::Duration upper)>;

// Whether a failed model call is made again. Final: a context's end (base::kCanceled,
// base::kDeadlineExceeded, whatever wraps it: the run's own, or a limit a client drew from it) and
// the provider's refusal of the content (llm::ErrContentRefused, kind invalid argument), which the
// same request meets again. Every other failure is retried, whatever kind its client gave it: a rate
// limit (resource exhausted), a service that failed or broke off (unavailable), a time-out of the
// call itself (deadline exceeded: connect, stall, a silent stream), another rejected request, a
// failure without a kind.
bool retriesModelFailure(const base::Error& err);

// The retries a configured limit allows: 0 means 4, a negative limit none.
int modelRetries(int configured);

// The pause after the failed attempt (from 1): 4 s doubled per earlier attempt, at most 30 s, drawn
// by jitter from [pause / 2, pause].
base::Duration modelRetryDelay(int attempt, const RetryJitter& jitter);

}  // namespace velmar::runtime
