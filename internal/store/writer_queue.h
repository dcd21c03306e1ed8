// WriterQueue: runs the store's writes one at a time, in the order they arrive, without the idle
// gap a lock leaves between two holders.
//
// With a plain lock, each release wakes one sleeping waiter, and the writer then stands idle until
// the scheduler runs that thread: on a busy machine that gap outlasts the write itself, and a queue
// of runs and requests forms behind it. Here the thread that finds the writer free runs its job and
// then the jobs queued meanwhile, each on behalf of its caller, who sleeps until its own job is
// done; after kJobsPerTurn jobs of others it hands the remaining queue to the next caller in line,
// so no caller serves others for long. Jobs thus run one at a time, each to its end, never two
// at once, but not always on their caller's thread.
//
// A caller whose context ends while its job is still queued takes the job out and gets the
// context's error; a job that has started runs to its end and its caller waits for it. A job must
// not submit another job (it would wait on itself).
//
// Thread-safety: Run may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <type_traits>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::store {

class WriterQueue {
 public:
  // How many queued jobs of others a caller runs before it hands the queue on.
  static constexpr int kJobsPerTurn = 32;

  WriterQueue() = default;
  WriterQueue(const WriterQueue&) = delete;
  WriterQueue& operator=(const WriterQueue&) = delete;

  // Runs job() when every job before it has ended; fails with the context's error, having run
  // nothing, when ctx ends first (or had ended).
  template <class F>
  base::Status Run(const base::Context& ctx, F& job) {
    Job entry{.run = [](void* f) { (*static_cast<F*>(f))(); }, .arg = &job};
    return submit(ctx, entry);
  }

 private:
  enum class JobState { kQueued, kServe, kRunning, kDone };

  struct Job {
    void (*run)(void*);
    void* arg;
    JobState state = JobState::kQueued;  // guarded by mu_
    std::condition_variable changed;     // the state changed (or the context ended)
  };

  base::Status submit(const base::Context& ctx, Job& job);
  // Runs job, then queued jobs of others, then hands the queue on or leaves the writer free.
  void serve(Job& job);

  std::mutex mu_;  // guards queue_, busy_ and every queued job's state
  std::deque<Job*> queue_;
  bool busy_ = false;  // a caller is running jobs
};

}  // namespace velmar::store
