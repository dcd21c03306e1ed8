#include "internal/store/writer_queue.h"

#include <algorithm>

namespace velmar::store {

base::Status WriterQueue::submit(const base::Context& ctx, Job& job) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  bool serve_now = false;
  {
    // Finding the writer busy and joining its queue is one step: were mu_ released in between, the
    // serving caller could find the queue empty and leave, and nobody would ever run this job.
    std::lock_guard lock(mu_);
    serve_now = !busy_;
    if (serve_now) {
      busy_ = true;
    } else {
      queue_.push_back(&job);
    }
  }
  if (serve_now) {
    serve(job);
    return base::Ok();
  }
  // Registered without mu_ held: it runs at once when the context has just ended.
  auto wake = ctx.OnDone([this, &job] {
    std::lock_guard lock(mu_);
    job.changed.notify_one();
  });
  std::unique_lock lock(mu_);
  job.changed.wait(lock, [&] { return job.state != JobState::kQueued || ctx.Done(); });
  if (job.state == JobState::kQueued) {
    // Taken out before anyone runs it.
    if (auto it = std::find(queue_.begin(), queue_.end(), &job); it != queue_.end()) queue_.erase(it);
    return base::Fail(*ctx.Err());
  }
  if (job.state == JobState::kServe) {
    lock.unlock();
    serve(job);
    return base::Ok();
  }
  job.changed.wait(lock, [&] { return job.state == JobState::kDone; });
  return base::Ok();
}

void WriterQueue::serve(Job& job) {
  job.run(job.arg);
  std::unique_lock lock(mu_);
  for (int served = 0; !queue_.empty(); ++served) {
    Job* next = queue_.front();
    queue_.pop_front();
    if (served == kJobsPerTurn) {
      next->state = JobState::kServe;
      next->changed.notify_one();
      return;
    }
    next->state = JobState::kRunning;
    lock.unlock();
    next->run(next->arg);
    lock.lock();
    next->state = JobState::kDone;
    // Under mu_: its caller cannot return, and destroy the job, before mu_ is released.
    next->changed.notify_one();
  }
  busy_ = false;
}

}  // namespace velmar::store
