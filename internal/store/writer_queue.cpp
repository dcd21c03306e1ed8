#include "internal/store/writer_queue.h"

#include <algorithm>

namespace velmar::store {

base::Status WriterQueue::submit(const base::Context& ctx, bool (*run)(void*), void* arg, bool joins) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  Job* job = nullptr;
  bool serve_now = false;
  {
    // Finding the writer busy and joining its queue is one step: were mu_ released in between, the
    // serving caller could find the queue empty and leave, and nobody would ever run this job.
    std::lock_guard lock(mu_);
    job = takeJob();
    job->run = run;
    job->arg = arg;
    job->joins = joins;
    serve_now = !busy_;
    if (serve_now) {
      busy_ = true;
      job->state = JobState::kServe;
    } else {
      queue_.push_back(job);
    }
  }
  // Hands the record back, and wakes the callers whose jobs ended with this one's; the record
  // stays the queue's, so a wake that reaches it late is harmless.
  const auto leave = [this, job](std::unique_lock<std::mutex>& lock) {
    base::Status outcome = std::move(job->outcome);
    std::vector<Job*> relay = std::move(job->relay);
    job->relay.clear();
    free_.push_back(job);
    lock.unlock();
    for (Job* other : relay) other->changed.notify_one();
    return outcome;
  };
  if (serve_now) {
    serve(*job);
    std::unique_lock lock(mu_);
    return leave(lock);
  }
  // Registered without mu_ held: it runs at once when the context has just ended.
  auto wake = ctx.OnDone([this, job] {
    std::lock_guard lock(mu_);
    job->changed.notify_one();
  });
  std::unique_lock lock(mu_);
  job->changed.wait(lock, [&] { return job->state != JobState::kQueued || ctx.Done(); });
  if (job->state == JobState::kQueued) {
    // Taken out before anyone runs it.
    if (auto it = std::find(queue_.begin(), queue_.end(), job); it != queue_.end()) queue_.erase(it);
    job->outcome = base::Fail(*ctx.Err());
    return leave(lock);
  }
  if (job->state == JobState::kServe) {
    lock.unlock();
    serve(*job);
    lock.lock();
    return leave(lock);
  }
  job->changed.wait(lock, [&] { return job->state == JobState::kDone; });
  return leave(lock);
}

size_t WriterQueue::Queued() {
  std::lock_guard lock(mu_);
  return queue_.size();
}

WriterQueue::Job* WriterQueue::takeJob() {
  if (free_.empty()) {
    jobs_.push_back(std::make_unique<Job>());
    free_.push_back(jobs_.back().get());
  }
  Job* job = free_.back();
  free_.pop_back();
  job->state = JobState::kQueued;
  job->outcome = base::Ok();
  return job;
}

void WriterQueue::finishLocked(std::vector<Job*>& done, const Job& own) {
  Job* waker = nullptr;
  for (Job* finished : done) {
    finished->state = JobState::kDone;
    if (finished == &own) continue;
    if (waker == nullptr) {
      waker = finished;
    } else {
      waker->relay.push_back(finished);
    }
  }
  done.clear();
  if (waker != nullptr) waker->changed.notify_one();
}

void WriterQueue::serve(Job& job) {
  std::vector<Job*> done;
  runOne(job, done);
  std::unique_lock lock(mu_);
  for (int served = 0;;) {
    finishLocked(done, job);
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
