// WriterQueue: runs the store's writes one at a time, in the order they arrive, without the idle
// gap a lock leaves between two holders, and lets the writes that queue up meanwhile share one
// transaction.
//
// With a plain lock, each release wakes one sleeping waiter, and the writer then stands idle until
// the scheduler runs that thread: on a busy machine that gap outlasts the write itself, and a queue
// of runs and requests forms behind it. Here the thread that finds the writer free runs its job and
// then the jobs queued meanwhile, each on behalf of its caller, who sleeps until its own job is
// done; after kJobsPerTurn jobs of others it hands the remaining queue to the next caller in line,
// so no caller serves others for long. Jobs thus run one at a time, each to its end, never two
// at once, but not always on their caller's thread.
//
// Jobs given to RunJoined are transaction bodies: consecutive ones share one transaction, begun
// before the first of them and committed after the last (before a job given to Run, and before the
// queue is handed on or left empty), so that a busy writer commits once for many writes. Each
// joined job undoes its own work when it fails (a savepoint of its own) and the others' stays;
// its caller is woken only once the shared transaction has ended, so a caller never sees its write
// succeed before it is committed.
//
// A caller whose context ends while its job is still queued takes the job out and gets the
// context's error; a job that has started runs to its end and its caller waits for it. A job must
// not submit another job (it would wait on itself).
//
// Thread-safety: Run and RunJoined may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::store {

// How the queue opens and ends the transaction that joined jobs share (on the store's writer).
struct SharedTransaction {
  std::function<base::Status()> begin;   // starts it
  std::function<base::Status()> commit;  // makes it durable; on failure the queue calls rollback
  std::function<void()> rollback;        // undoes it
  std::function<bool()> open;            // whether it is still open (a failure may have ended it)
};

class WriterQueue {
 public:
  // How many queued jobs of others a caller runs before it hands the queue on.
  static constexpr int kJobsPerTurn = 32;

  // A queue whose joined jobs share no transaction: RunJoined runs them as Run does.
  WriterQueue() = default;
  explicit WriterQueue(SharedTransaction transaction) : transaction_(std::move(transaction)) {}
  WriterQueue(const WriterQueue&) = delete;
  WriterQueue& operator=(const WriterQueue&) = delete;

  // Runs job() outside any shared transaction when every job before it has ended; fails with the
  // context's error, having run nothing, when ctx ends first (or had ended).
  template <class F>
  base::Status Run(const base::Context& ctx, F& job) {
    Job entry{.run =
                  [](void* f) {
                    (*static_cast<F*>(f))();
                    return true;
                  },
              .arg = &job,
              .joins = false};
    return submit(ctx, entry);
  }

  // Runs job() inside the shared transaction, as Run does otherwise. job returns whether its work
  // is to be kept; when it returns false it has already undone its work itself. Fails, besides
  // with the context's error, with the error of beginning or committing the transaction (the
  // job's kept work then is not stored), and when a later job's failure ended the transaction.
  template <class F>
  base::Status RunJoined(const base::Context& ctx, F& job) {
    Job entry{.run = [](void* f) -> bool { return (*static_cast<F*>(f))(); }, .arg = &job, .joins = true};
    return submit(ctx, entry);
  }

  // How many jobs wait for their turn (not the ones running): for tests that line jobs up.
  size_t Queued();

 private:
  enum class JobState { kQueued, kServe, kRunning, kDone };

  struct Job {
    bool (*run)(void*);
    void* arg;
    bool joins;
    JobState state = JobState::kQueued;  // guarded by mu_
    std::condition_variable changed;     // the state changed (or the context ended)
    base::Status outcome;                // what submit returns once the job has run
  };

  base::Status submit(const base::Context& ctx, Job& job);
  // Runs job, then queued jobs of others, then hands the queue on or leaves the writer free.
  void serve(Job& job);
  // Runs one job, joining or ending the shared transaction as the job asks; the jobs it finishes
  // (the job itself, or those of a transaction it ended) are added to done.
  void runOne(Job& job, std::vector<Job*>& done);
  // Commits the shared transaction, if one is open, and adds its jobs to done.
  void endShared(std::vector<Job*>& done);

  std::mutex mu_;  // guards queue_, busy_ and every queued job's state
  std::deque<Job*> queue_;
  bool busy_ = false;  // a caller is running jobs
  // Used only by the caller running jobs.
  SharedTransaction transaction_;
  std::vector<Job*> joined_;  // the jobs whose work the open shared transaction holds
  bool shared_open_ = false;
};

}  // namespace velmar::store
