#include "internal/observability/batch_span_processor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace velmar::observability {

// What the task, OnEnd and the batch timer share; the timer holds it weakly, so that a timer that
// fires late finds nothing to wake.
struct BatchSpanProcessor::Shared {
  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  std::deque<ExportedSpan> queue;
  bool timer_fired = false;
  bool stopping = false;
  bool done = false;
};

BatchSpanProcessor::BatchSpanProcessor(std::unique_ptr<SpanExporter> exporter, const base::Clock& clock)
    : exporter_(std::move(exporter)), clock_(clock), shared_(std::make_shared<Shared>()) {
  std::tie(life_, cancel_life_) = base::WithCancel(base::Context::Background());
  task_ = std::jthread([this] { run(); });
}

BatchSpanProcessor::~BatchSpanProcessor() {
  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  (void)Shutdown(ended);
}

void BatchSpanProcessor::OnEnd(ExportedSpan span) {
  bool full_batch = false;
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->stopping || shared_->queue.size() >= kSpanQueueSize) return;
    shared_->queue.push_back(std::move(span));
    // The task is woken only for a whole batch or the first span; smaller batches wait for the
    // timer.
    full_batch = shared_->queue.size() == kBatchSpans || shared_->queue.size() == 1;
  }
  if (full_batch) shared_->cv.notify_one();
}

void BatchSpanProcessor::run() {
  std::vector<ExportedSpan> batch;
  while (true) {
    {
      std::unique_lock lock(shared_->mu);
      shared_->cv.wait(lock, [&] { return shared_->stopping || !shared_->queue.empty(); });
      if (!shared_->stopping && shared_->queue.size() < kBatchSpans) {
        shared_->timer_fired = false;
        std::weak_ptr<Shared> weak = shared_;
        lock.unlock();
        base::Clock::Timer timer = clock_.AfterFunc(kBatchTimeout, [weak] {
          if (auto shared = weak.lock()) {
            std::lock_guard inner(shared->mu);
            shared->timer_fired = true;
            shared->cv.notify_all();
          }
        });
        lock.lock();
        shared_->cv.wait(lock, [&] {
          return shared_->stopping || shared_->timer_fired || shared_->queue.size() >= kBatchSpans;
        });
        lock.unlock();
        timer.Stop();
        lock.lock();
      }
      if (shared_->queue.empty() && shared_->stopping) {
        shared_->done = true;
        shared_->cv.notify_all();
        return;
      }
      const size_t take = std::min(kBatchSpans, shared_->queue.size());
      batch.assign(std::make_move_iterator(shared_->queue.begin()),
                   std::make_move_iterator(shared_->queue.begin() + static_cast<ptrdiff_t>(take)));
      shared_->queue.erase(shared_->queue.begin(), shared_->queue.begin() + static_cast<ptrdiff_t>(take));
    }
    if (life_.Done()) {
      batch.clear();  // a shutdown ran out of time: the rest is lost to export
      continue;
    }
    auto [export_ctx, release] = base::WithTimeout(life_, kBatchExportLimit, clock_);
    (void)exporter_->ExportSpans(export_ctx, batch);
    release();
    batch.clear();
  }
}

base::Status BatchSpanProcessor::Shutdown(const base::Context& ctx) {
  if (!task_.joinable()) return {};
  auto abort = ctx.OnDone([this] { cancel_life_(); });
  {
    std::unique_lock lock(shared_->mu);
    shared_->stopping = true;
    shared_->cv.notify_all();
    shared_->cv.wait(lock, [&] { return shared_->done; });
  }
  task_.join();
  cancel_life_();
  if (auto err = ctx.Err()) return base::Fail(*err);
  return {};
}

}  // namespace velmar::observability
