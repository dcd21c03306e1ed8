/*
 * One background task takes the whole queue at each wake and runs the consumer on it outside the
 * lock, so a slow consumer does not hold up Push.
 */
#include "internal/observability/ended_span_feed.h"

#include "internal/observability/batch_span_processor.h"

namespace velmar::observability {

EndedSpanFeed::EndedSpanFeed(std::function<void(const StoredSpan&)> consume) : consume_(std::move(consume)) {
  task_ = std::jthread([this] {
    std::vector<std::shared_ptr<const StoredSpan>> taken;
    while (true) {
      bool stopping = false;
      {
        // Records wait for the interval: the task is not woken for each one.
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, kFeedInterval, [&] { return stopping_; });
        stopping = stopping_;
        // Taken under the same lock as stopping_: once that reads true, Push adds nothing more, so
        // this last swap gets every record left.
        taken.swap(queue_);
      }
      for (const auto& ended : taken) consume_(*ended);
      taken.clear();
      if (stopping) return;
    }
  });
}

EndedSpanFeed::~EndedSpanFeed() { Stop(); }

void EndedSpanFeed::Push(std::shared_ptr<const StoredSpan> ended) {
  std::lock_guard lock(mu_);
  if (stopping_ || queue_.size() >= kSpanQueueSize) return;
  queue_.push_back(std::move(ended));
}

void EndedSpanFeed::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (task_.joinable()) task_.join();
}

}  // namespace velmar::observability
