// The hand-off between ending a span and the telemetry providers: End gives the record of an ended
// span without waiting, and the feed's own task hands each record on (to the metric instruments and
// the span processor), at the latest kFeedInterval after it came. So the caller of End never pays
// for the measurements or the export form of its span, nor for a copy of it: an ended span's
// record no longer changes, so the feed shares it with the span and its facts.
//
// Bounded: at most kSpanQueueSize records wait; further ones are lost to telemetry only (the local
// records are unaffected).
//
// Ownership: the feed owns its task; Stop hands on what is queued and ends it (destruction stops).
// Thread-safety: Push from any thread; Stop once, from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/observability/span_records.h"

namespace velmar::observability {

inline constexpr auto kFeedInterval = std::chrono::milliseconds(100);

class EndedSpanFeed {
 public:
  explicit EndedSpanFeed(std::function<void(const StoredSpan&)> consume);
  ~EndedSpanFeed();
  EndedSpanFeed(const EndedSpanFeed&) = delete;
  EndedSpanFeed& operator=(const EndedSpanFeed&) = delete;

  // Dropped once the queue is full or Stop began. ended must not change any more.
  void Push(std::shared_ptr<const StoredSpan> ended);
  void Stop();

 private:
  const std::function<void(const StoredSpan&)> consume_;
  std::mutex mu_;  // guards queue_ and stopping_
  std::condition_variable cv_;
  std::vector<std::shared_ptr<const StoredSpan>> queue_;
  bool stopping_ = false;
  std::jthread task_;
};

}  // namespace velmar::observability
