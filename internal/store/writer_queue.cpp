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
    return job.outcome;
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
    return job.outcome;
  }
  job.changed.wait(lock, [&] { return job.state == JobState::kDone; });
  return job.outcome;
}

size_t WriterQueue::Queued() {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void WriterQueue::serve(Job& job) {
  std::vector<Job*> done;
  runOne(job, done);
  std::unique_lock lock(mu_);
  for (int served = 0;;) {
    for (Job* finished : done) {
      finished->state = JobState::kDone;
      // Under mu_: its caller cannot return, and destroy the job, before mu_ is released.
      finished->changed.notify_one();
    }
    done.clear();
    if (!queue_.empty() && served < kJobsPerTurn) {
      Job* next = queue_.front();
      queue_.pop_front();
      ++served;
      next->state = JobState::kRunning;
      lock.unlock();
      runOne(*next, done);
      lock.lock();
      continue;
    }
    // Nobody waits on a transaction that the next caller in line, or nobody, would have to end.
    if (shared_open_) {
      lock.unlock();
      endShared(done);
      lock.lock();
      continue;
    }
    if (!queue_.empty()) {
      Job* next = queue_.front();
      queue_.pop_front();
      next->state = JobState::kServe;
      next->changed.notify_one();
      return;
    }
    busy_ = false;
    return;
  }
}

void WriterQueue::runOne(Job& job, std::vector<Job*>& done) {
  if (!job.joins || !transaction_.begin) {
    endShared(done);
    (void)job.run(job.arg);
    done.push_back(&job);
    return;
  }
  if (!shared_open_) {
    if (auto begun = transaction_.begin(); !begun) {
      job.outcome = begun;
      done.push_back(&job);
      return;
    }
    shared_open_ = true;
  }
  const bool kept = job.run(job.arg);
  if (!transaction_.open()) {
    // The failure ended the whole transaction, and took the work of the jobs before with it.
    shared_open_ = false;
    const base::Status lost = base::Fail("sql: the transaction was rolled back by a later write's failure");
    for (Job* earlier : joined_) {
      earlier->outcome = lost;
      done.push_back(earlier);
    }
    joined_.clear();
    if (kept) job.outcome = lost;
    done.push_back(&job);
    return;
  }
  if (kept) {
    joined_.push_back(&job);
  } else {
    done.push_back(&job);
  }
}

void WriterQueue::endShared(std::vector<Job*>& done) {
  if (!shared_open_) return;
  shared_open_ = false;
  if (auto committed = transaction_.commit(); !committed) {
    transaction_.rollback();
    for (Job* job : joined_) job->outcome = committed;
  }
  done.insert(done.end(), joined_.begin(), joined_.end());
  joined_.clear();
}

}  // namespace velmar::store
