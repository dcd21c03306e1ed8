/*
 * Turns a configured limit into a retry count and an attempt number into a jittered pause.
 */
#include "internal/runtime/model_retry.h"

#include <algorithm>
#include <chrono>

namespace velmar::runtime {
namespace {

constexpr int kDefaultModelRetries = 4;
constexpr base::Duration kFirstRetryPause = std::chrono::seconds(4);
constexpr base::Duration kLongestRetryPause = std::chrono::seconds(30);

base::Duration retryPause(int attempt) {
  base::Duration pause = kFirstRetryPause;
  // Stopping at the cap keeps a large attempt number from overflowing the duration. Attempts 1 to
  // 4 give 4, 8, 16 and 30 s, the last cut down from 32.
  for (int n = 1; n < attempt && pause < kLongestRetryPause; ++n) pause *= 2;
  return std::min(pause, kLongestRetryPause);
}

}  // namespace

int modelRetries(int configured) {
  if (configured < 0) return 0;
  return configured == 0 ? kDefaultModelRetries : configured;
}

base::Duration modelRetryDelay(int attempt, const RetryJitter& jitter) {
  const base::Duration pause = retryPause(attempt);
  const base::Duration lower = pause / 2 > base::Duration::zero() ? pause / 2 : pause;
  return jitter(lower, pause);
}

}  // namespace velmar::runtime
