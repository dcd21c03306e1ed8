/*
 * Drives WriterQueue from several threads and checks which jobs run, in what order, and what each
 * caller gets back. No database is involved: the transaction hooks are plain functions, and
 * RecordedTransaction lists the calls the queue makes to them. Where order matters, a holder job
 * first occupies the writer, the others queue up behind it, and only then is the holder let go.
 * Promises and Queued() mark these steps, so the expected order does not depend on timing.
 */
#include "internal/store/writer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmar::store {
namespace {

// Alone and joined: a commit that ends many callers' jobs wakes every one of them.
TEST(WriterQueueTest, JobsOfManyThreadsRunOneAtATimeAndAllRun) {
  for (const bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "joined" : "alone");
    std::atomic<int> commits = 0;
    // open always says true, so the queue never takes the transaction for lost, and begin and
    // commit always succeed.
    WriterQueue queue(SharedTransaction{.begin = [] { return base::Ok(); },
                                        .commit =
                                            [&] {
                                              ++commits;
                                              return base::Ok();
                                            },
                                        .rollback = [] {},
                                        .open = [] { return true; }});
    constexpr int kThreads = 8;
    constexpr int kJobs = 300;
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    // A plain int on purpose of the check: only the queue keeps two jobs from adding to it at
    // once, and a lost increment would leave the sum below 8 * 300 = 2400.
    int ran = 0;  // only ever touched by a running job
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kJobs; ++i) {
          auto job = [&] {
            // fetch_add returns the count before this job entered, so anything but 0 means that
            // another job was still inside.
            if (inside.fetch_add(1) != 0) overlapped = true;
            ++ran;
            inside.fetch_sub(1);
            // For RunJoined this means that the work is to be kept; Run ignores what a job
            // returns.
            return true;
          };
          ASSERT_TRUE(joined ? queue.RunJoined(base::Context::Background(), job)
                             : queue.Run(base::Context::Background(), job));
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(ran, kThreads * kJobs);
    if (joined) {
      // How many jobs share a commit depends on the scheduling, so only the bounds are fixed: at
      // least one commit, and at most one for each of the 2400 jobs.
      EXPECT_GE(commits.load(), 1);
      EXPECT_LE(commits.load(), kThreads * kJobs);
    } else {
      // Jobs given to Run never open the shared transaction, even in a queue that has one.
      EXPECT_EQ(commits.load(), 0);
    }
  }
}

TEST(WriterQueueTest, AQueuedJobWhoseContextEndsNeverRuns) {
  WriterQueue queue;
  std::promise<void> inside;
  std::promise<void> finish;
  auto holder = std::async(std::launch::async, [&] {
    auto hold = [&] {
      inside.set_value();
      finish.get_future().wait();
    };
    return queue.Run(base::Context::Background(), hold);
  });
  // The writer is known to be busy from here on, so the next job has to queue and cannot run at
  // once.
  inside.get_future().wait();

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  bool cancelled_ran = false;
  auto waiter = std::async(std::launch::async, [&, ctx = ctx] {
    auto job = [&] { cancelled_ran = true; };
    return queue.Run(ctx, job);
  });
  // A timeout is the wanted result: the waiter must still be blocked behind the holder.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  cancel();
  // The holder is still inside its job, so the waiter can return only because its context ended,
  // not because its turn came.
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto got = waiter.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), base::kCanceled));

  finish.set_value();
  ASSERT_TRUE(holder.get());
  bool later_ran = false;
  auto later = [&] { later_ran = true; };
  // The queue must still work after a job was taken out of it. The check of cancelled_ran comes
  // last, when the holder has finished and would have run anything left in the queue.
  ASSERT_TRUE(queue.Run(base::Context::Background(), later));
  EXPECT_TRUE(later_ran);
  EXPECT_FALSE(cancelled_ran);
}

TEST(WriterQueueTest, AnEndedContextRunsNothing) {
  WriterQueue queue;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  bool ran = false;
  auto job = [&] { ran = true; };
  // The writer is free here, so only the check of the context before queueing keeps the job from
  // running.
  auto got = queue.Run(ctx, job);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "context canceled");
  EXPECT_FALSE(ran);
}

// A shared transaction that records what the queue asked of it.
struct RecordedTransaction {
  // Guards calls and open, because the hooks run on whichever caller's thread is serving the
  // queue. The tests read calls without it, once every job has returned.
  std::mutex mu;
  std::vector<std::string> calls;
  bool open = false;
  bool fail_commit = false;

  // The hooks keep a pointer to this object, so it must outlive the queue; the tests declare it
  // first for that reason.
  SharedTransaction Hooks() {
    return {.begin = [this]() -> base::Status {
              std::lock_guard lock(mu);
              calls.push_back("begin");
              open = true;
              return base::Ok();
            },
            .commit = [this]() -> base::Status {
              std::lock_guard lock(mu);
              calls.push_back("commit");
              // open stays true after a failed commit, until the queue calls rollback.
              if (fail_commit) return base::Fail("disk I/O error");
              open = false;
              return base::Ok();
            },
            .rollback =
                [this] {
                  std::lock_guard lock(mu);
                  calls.push_back("rollback");
                  open = false;
                },
            .open =
                [this] {
                  std::lock_guard lock(mu);
                  return open;
                }};
  }
  void Record(const std::string& call) {
    std::lock_guard lock(mu);
    calls.push_back(call);
  }
  // A job's own failure that takes the whole transaction with it (as SQLite does on a full disk).
  void Abort() {
    // The queue is not told of this. It asks open() after each joined job and finds the
    // transaction gone.
    std::lock_guard lock(mu);
    calls.push_back("aborted");
    open = false;
  }
};

// Holds the queue with a job of its own until the jobs given to Line have all queued up behind it,
// then lets them run; each job's outcome is returned in the order given.
class LinedUpJobs {
 public:
  explicit LinedUpJobs(WriterQueue& queue) : queue_(queue) {}

  // With joined_holder false the holder opens no transaction, so the first "begin" belongs to the
  // first job in line. The holder's thread serves the whole line as long as it has at most
  // kJobsPerTurn jobs; with more, the transaction would be committed before the rest is handed on.
  std::vector<base::Status> Line(std::vector<std::function<bool()>> jobs, bool joined_holder) {
    std::promise<void> inside;
    std::promise<void> release;
    auto holder = std::async(std::launch::async, [&] {
      auto hold = [&] {
        inside.set_value();
        release.get_future().wait();
        return true;
      };
      return joined_holder ? queue_.RunJoined(base::Context::Background(), hold)
                           : queue_.Run(base::Context::Background(), hold);
    });
    // Without this wait a job could find the writer free and run at once, and the loop below would
    // wait forever for the queue to reach its length.
    inside.get_future().wait();
    std::vector<std::future<base::Status>> waiting;
    for (size_t i = 0; i < jobs.size(); ++i) {
      // i is copied because the loop moves on while the thread runs; jobs can be taken by
      // reference because every future is waited for before Line returns.
      waiting.push_back(std::async(std::launch::async, [&, i] {
        auto job = [&] { return jobs[i](); };
        return queue_.RunJoined(base::Context::Background(), job);
      }));
      // One at a time, so that they queue in the order given.
      while (queue_.Queued() != i + 1) std::this_thread::yield();
    }
    release.set_value();
    EXPECT_TRUE(holder.get());
    std::vector<base::Status> outcomes;
    // Collected in the order given, whichever caller wakes first.
    for (auto& w : waiting) outcomes.push_back(w.get());
    return outcomes;
  }

 private:
  WriterQueue& queue_;
};

TEST(WriterQueueTest, JoinedJobsQueuedTogetherShareOneCommitAndAFailedOneLeavesTheOthers) {
  RecordedTransaction tx;
  WriterQueue queue(tx.Hooks());
  // keep false stands for a job that failed and undid its own part; the queue reports no error for
  // it.
  const auto job = [&](const std::string& name, bool keep) {
    return std::function<bool()>([&tx, name, keep] {
      tx.Record(name);
      return keep;
    });
  };
  auto outcomes =
      LinedUpJobs(queue).Line({job("a", true), job("b", false), job("c", true)}, /*joined_holder=*/false);
  ASSERT_EQ(outcomes.size(), 3u);
  for (const base::Status& outcome : outcomes) EXPECT_TRUE(outcome) << outcome.error().Text();
  // The holder runs alone; the three then share one transaction, b's part undone by b itself.
  EXPECT_EQ(tx.calls, (std::vector<std::string>{"begin", "a", "b", "c", "commit"}));
}

TEST(WriterQueueTest, AJobRunAloneEndsTheSharedTransactionBeforeIt) {
  RecordedTransaction tx;
  WriterQueue queue(tx.Hooks());
  std::promise<void> inside;
  std::promise<void> release;
  // The holder joins the shared transaction this time, so the transaction is open when the job
  // given to Run comes up. The queue must commit it first, or that job's work would fall inside
  // it.
  auto holder = std::async(std::launch::async, [&] {
    auto hold = [&] {
      tx.Record("holder");
      inside.set_value();
      release.get_future().wait();
      return true;
    };
    return queue.RunJoined(base::Context::Background(), hold);
  });
  inside.get_future().wait();
  auto alone = std::async(std::launch::async, [&] {
    auto job = [&] { tx.Record("alone"); };
    return queue.Run(base::Context::Background(), job);
  });
  while (queue.Queued() != 1) std::this_thread::yield();
  release.set_value();
  ASSERT_TRUE(holder.get());
  ASSERT_TRUE(alone.get());
  EXPECT_EQ(tx.calls, (std::vector<std::string>{"begin", "holder", "commit", "alone"}));
}

TEST(WriterQueueTest, AFailedCommitFailsEveryJobItHeld) {
  RecordedTransaction tx;
  tx.fail_commit = true;
  WriterQueue queue(tx.Hooks());
  const auto kept = [&] { return std::function<bool()>([] { return true; }); };
  const auto undone = [&] { return std::function<bool()>([] { return false; }); };
  auto outcomes = LinedUpJobs(queue).Line({kept(), undone(), kept()}, /*joined_holder=*/false);
  ASSERT_EQ(outcomes.size(), 3u);
  ASSERT_FALSE(outcomes[0]);
  EXPECT_EQ(outcomes[0].error().Text(), "disk I/O error");
  // A job that returns false is not among those the transaction holds, so its caller is released
  // without waiting for the commit and never sees the commit's error.
  EXPECT_TRUE(outcomes[1]) << "a job that kept nothing lost nothing";
  ASSERT_FALSE(outcomes[2]);
  EXPECT_EQ(outcomes[2].error().Text(), "disk I/O error");
  // Each of the two kept jobs gets the error of the one commit; there is no second try.
  EXPECT_EQ(tx.calls, (std::vector<std::string>{"begin", "commit", "rollback"}));
}

TEST(WriterQueueTest, AFailureThatEndsTheTransactionFailsTheJobsBeforeItAndNotThoseAfter) {
  RecordedTransaction tx;
  WriterQueue queue(tx.Hooks());
  const auto kept = [&](const std::string& name) {
    return std::function<bool()>([&tx, name] {
      tx.Record(name);
      return true;
    });
  };
  // Returns false as any failed job does; what sets it apart is that the transaction is no longer
  // open afterwards.
  const auto aborting = std::function<bool()>([&tx] {
    tx.Abort();
    return false;
  });
  auto outcomes = LinedUpJobs(queue).Line({kept("a"), aborting, kept("c")}, /*joined_holder=*/false);
  ASSERT_EQ(outcomes.size(), 3u);
  ASSERT_FALSE(outcomes[0]);
  EXPECT_EQ(outcomes[0].error().Text(), "sql: the transaction was rolled back by a later write's failure");
  EXPECT_TRUE(outcomes[1]) << "the failing job's own error is its caller's to report";
  EXPECT_TRUE(outcomes[2]) << outcomes[2].error().Text();
  // Neither commit nor rollback follows "aborted", since nothing is left to end. "c" finds no open
  // transaction and begins a new one, which is why it succeeds while "a" is lost.
  EXPECT_EQ(tx.calls, (std::vector<std::string>{"begin", "a", "aborted", "begin", "c", "commit"}));
}

}  // namespace
}  // namespace velmar::store
