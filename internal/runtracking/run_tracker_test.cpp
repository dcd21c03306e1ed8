// The run tracker over a real state.db and the real gateway, with a scripted run engine: how runs
// end when the engine fails or is cancelled, how an agent's queue is handed on, which jobs are
// refused, and the bounded wait at shutdown.
#include "internal/runtracking/run_tracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "internal/runtracking/run_tracker_test_util.h"
#include "internal/observability/service.h"

namespace velmar::runtracking {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::RunTrackerTest;

constexpr const char* kTraceparent = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";

TEST_F(RunTrackerTest, CancellingATrackedRunEndsItAndStartsTheAgentsNextTurn) {
  // The first run exchanges the flag from true to false and holds, and each later run finds false
  // and completes. std::atomic cannot be copied, so the flag sits behind a shared_ptr, which keeps
  // the lambda copyable with one flag for all copies.
  engine_->SetScript([this, first = std::make_shared<std::atomic<bool>>(true)](
                         const base::Context& ctx, const runcontract::RunInput& input) {
    if (first->exchange(false)) return HoldUntilCancelled(ctx);
    return engine_->Finish(input, domain::kRunCompleted);
  });
  const auto one = Deliver("a1", "第一件事");
  const auto two = Deliver("a1", "第二件事");
  ASSERT_FALSE(one.RunID.empty());
  EXPECT_TRUE(two.RunID.empty()) << "the agent is busy: the second turn waits";

  base::CancelFunc cancel;
  // The assignment inside the predicate keeps the cancel function from the poll that succeeds; an
  // empty one converts to false and is polled again.
  ASSERT_TRUE(Eventually([&] { return static_cast<bool>(cancel = tracker_->GetRunCancel(one.RunID)); }));
  cancel();

  // The turn can show its final status while the job is still writing, so the run and its events
  // are read only after Settled has seen the job leave the tracker.
  const domain::ConversationTurn turn = FinishedTurn(one.TurnID);
  Settled(one.RunID);
  const domain::Run run = StoredRun(one.RunID);
  EXPECT_EQ(run.Status, "cancelled");
  // The run stores the context's error text behind a prefix, whereas the event below carries the
  // bare text "context canceled".
  EXPECT_EQ(run.Error, "运行已取消: context canceled");
  EXPECT_FALSE(run.FinishedAt.IsZero());
  EXPECT_EQ(turn.Status, "cancelled");
  EXPECT_EQ(turn.Error, run.Error);
  // Exact equality: run and turn are expected to carry one shared finish time, not two clock
  // readings taken close together.
  EXPECT_TRUE(turn.FinishedAt.Equal(run.FinishedAt));
  EXPECT_FALSE(turn.StartedAt.IsZero()) << "the claim's start time stays";

  const auto events = StoredEvents(one.RunID);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Type, "run.cancelled");
  EXPECT_EQ(events[0].Payload, (base::AnyJson{{"error", "context canceled"}}));
  bool published = false;
  for (const auto& e : LiveEvents()) published = published || (e.Type == "run.cancelled" && e.RunID == one.RunID);
  EXPECT_TRUE(published) << "watchers learn of the end live";

  // two.RunID is empty because the turn was queued, so the turn is found through its message: its
  // ID is "turn-" plus the message ID. "completed" also shows that the script took its second
  // branch.
  EXPECT_EQ(FinishedTurn("turn-" + two.Message.ID).Status, "completed") << "the queue moved on";
}

TEST_F(RunTrackerTest, AnEngineErrorBeforeAFinalStateFinishesTheRun) {
  // One way for the engine to return an error, with what must then be stored. An empty event_type
  // means that no event at all is expected.
  struct Case {
    std::string name;
    base::Error error;
    bool engine_finished_first;  // the engine stored "failed" itself before returning the error
    std::string status, stored_error, event_type, event_error;
  };
  // The first row is traced like this: wrapping gives "读取模型流: context canceled", which is still
  // recognised as a cancellation, so the status is "cancelled", the stored error gets the "运行已取消:
  // " prefix and the event keeps the text without it. A deadline counts as a failure, not as a
  // cancellation.
  const std::vector<Case> cases = {
      {"a wrapped cancellation", base::Error::Wrap("读取模型流", base::kCanceled), false, "cancelled",
       "运行已取消: 读取模型流: context canceled", "run.cancelled", "读取模型流: context canceled"},
      {"a run time-out", base::kDeadlineExceeded, false, "failed", "运行启动失败: context deadline exceeded",
       "run.failed", "context deadline exceeded"},
      {"any other error", base::Error::New("加载员工失败"), false, "failed", "运行启动失败: 加载员工失败",
       "run.failed", "加载员工失败"},
      {"a run the engine finished", base::Error::New("late"), true, "failed", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script refers to this iteration's c, and the next case uses the same agent, so each
    // iteration waits for its run to settle before the script is replaced.
    engine_->SetScript(
        [&](const base::Context&, const runcontract::RunInput& input) -> base::Result<domain::Run> {
          // The run is already final when the error reaches the tracker. The error "late" must
          // therefore appear neither in the stored run nor in the turn, and the stored error stays
          // empty.
          if (c.engine_finished_first) VELMAR_TRY(engine_->Finish(input, domain::kRunFailed));
          return base::Fail(c.error);
        });
    const auto delivered = Deliver("a1", c.name);
    const domain::ConversationTurn turn = FinishedTurn(delivered.TurnID);
    Settled(delivered.RunID);
    const domain::Run run = StoredRun(delivered.RunID);
    EXPECT_EQ(run.Status, c.status);
    EXPECT_EQ(run.Error, c.stored_error);
    EXPECT_EQ(turn.Status, c.status);
    EXPECT_EQ(turn.Error, c.stored_error);
    const auto events = StoredEvents(delivered.RunID);
    if (c.event_type.empty()) {
      EXPECT_TRUE(events.empty()) << "a run the engine finished is left as it is";
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, c.event_type);
    EXPECT_EQ(events[0].Payload, (base::AnyJson{{"error", c.event_error}}));
  }
}

TEST_F(RunTrackerTest, TheNextRunOfAnAgentIsCreatedAfterThePreviousOneFinished) {
  for (std::string_view outcome : {domain::kRunCompleted, domain::kRunFailed, domain::kRunCancelled}) {
    SCOPED_TRACE(outcome);
    // Only the first run of each round takes the outcome under test. The second always completes,
    // so waiting for it below proves that the agent was freed after a completion, a failure and a
    // cancellation alike.
    engine_->SetScript(
        [&, first = std::make_shared<std::atomic<bool>>(true)](
            const base::Context& ctx, const runcontract::RunInput& input) -> base::Result<domain::Run> {
          if (!first->exchange(false)) return engine_->Finish(input, domain::kRunCompleted);
          if (outcome == domain::kRunFailed) return base::Fail("模型不可用");
          if (outcome == domain::kRunCancelled) return HoldUntilCancelled(ctx);
          return engine_->Finish(input, domain::kRunCompleted);
        });
    const auto one = Deliver("a2", std::string(outcome) + " 1");
    const auto two = Deliver("a2", std::string(outcome) + " 2");
    if (outcome == domain::kRunCancelled) {
      // Without this the first run would hold forever and the second turn would never leave the
      // queue.
      base::CancelFunc cancel;
      ASSERT_TRUE(Eventually([&] { return static_cast<bool>(cancel = tracker_->GetRunCancel(one.RunID)); }));
      cancel();
    }
    // The second message may find the agent busy or, after a quick first run, already free. The
    // turn ID built from the message and the newest run in the list serve both cases, while
    // two.RunID would be empty in the first.
    ASSERT_EQ(FinishedTurn("turn-" + two.Message.ID).Status, "completed");
    const domain::Run first = StoredRun(one.RunID);
    const domain::Run second = StoredRun(Runs().back().ID);
    EXPECT_EQ(first.Status, outcome);
    EXPECT_EQ(second.TurnID, "turn-" + two.Message.ID);
    // "Not before" rather than "after": with both times at 10:00:00.005 the order still holds, so
    // equal clock readings must pass.
    EXPECT_FALSE(second.CreatedAt.Before(first.FinishedAt))
        << second.CreatedAt.FormatRFC3339Nano() << " < " << first.FinishedAt.FormatRFC3339Nano();
  }
}

TEST_F(RunTrackerTest, AJobIDIsTrackedOnceAtATime) {
  std::promise<base::Context> started;
  std::promise<void> ended;
  // The job hands its context out and then blocks until it is cancelled, which keeps the ID
  // "job-one" taken for all the checks that follow.
  ASSERT_TRUE(tracker_->StartManagedRun("job-one", kTraceparent, [&](const base::Context& ctx) {
    started.set_value(ctx);
    ctx.Wait();
    ended.set_value();
  }));
  const base::Context job_ctx = started.get_future().get();
  EXPECT_EQ(observability::TraceParent(job_ctx), kTraceparent) << "the job joins the caller's trace";

  // Read only at the end of the test, so that a job started in spite of the refusal has had time
  // to set it.
  std::atomic<bool> second_ran = false;
  EXPECT_FALSE(tracker_->StartManagedRun("job-one", "", [&](const base::Context&) { second_ran = true; }));
  EXPECT_FALSE(job_ctx.Done()) << "the running job is left untouched";
  EXPECT_TRUE(tracker_->StartManagedRun("job-two", "", [](const base::Context&) {})) << "another ID starts";

  // job-one is still blocked and nobody has cancelled it, so only the 50 ms limit can end this
  // wait, and the result must be false.
  auto [briefly, stop_waiting] = base::WithTimeout(base::Context::Background(), 50ms);
  EXPECT_FALSE(tracker_->waitUntilEnded(briefly, "job-one")) << "the wait ends with its context";
  stop_waiting();

  base::CancelFunc cancel = tracker_->GetRunCancel("job-one");
  ASSERT_TRUE(cancel);
  cancel();
  ended.get_future().wait();
  // The promise is fulfilled inside the job's body, before the tracker has removed the job.
  // Checking GetRunCancel straight after it would be a race, so the test waits for the tracker's
  // own end of the job first.
  ASSERT_TRUE(tracker_->waitUntilEnded(base::Context::Background(), "job-one"));
  EXPECT_FALSE(tracker_->GetRunCancel("job-one"));
  std::promise<void> again;
  EXPECT_TRUE(tracker_->StartManagedRun("job-one", "", [&](const base::Context&) { again.set_value(); }))
      << "a job ID that has ended may be used again";
  again.get_future().wait();
  EXPECT_FALSE(second_ran);
}

// The job's own thread then destroys the tracker, which must not try to join that thread.
TEST_F(RunTrackerTest, ATrackerLetGoWhileAJobRunsGoesWithTheJob) {
  // The push lambda's copy raises the count above 1, and it falls back to 1 only once the
  // tracker's members are destroyed. weak.expired() alone turns true earlier, when the last owner
  // lets go and the destructor may still be running.
  auto held = std::make_shared<int>(0);  // held by the tracker's members only
  std::weak_ptr<RunTracker> weak;
  std::promise<void> started;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  {
    // A tracker of its own, apart from tracker_, which is the one TearDown shuts down. The test
    // must therefore see this job and its tracker gone before the promises that the job refers to
    // leave scope.
    std::shared_ptr<RunTracker> tracker = RunTracker::New(
        {.Runs = store_,
         .Turns = store_,
         .TurnHistory = store_,
         .Events = bus_,
         .Engine = engine_,
         .SpeechPush = [held](const base::Context&, const domain::ID&) { return base::Ok(); }});
    weak = tracker;
    ASSERT_TRUE(tracker->StartManagedRun("job-one", "", [&](const base::Context&) {
      started.set_value();
      released.wait();
    }));
    // The block may end only once the job is running; from then on the job is what keeps the
    // tracker alive.
    started.get_future().wait();
  }
  EXPECT_FALSE(weak.expired()) << "the running job holds the tracker";
  release.set_value();
  // The tracker's members, the speech push among them, go after its destructor's body.
  ASSERT_TRUE(Eventually([&] { return weak.expired() && held.use_count() == 1; }));
}

TEST_F(RunTrackerTest, AnInputWithoutRunIDIsTrackedUnderTheHooksID) {
  std::promise<runcontract::RunInput> seen;
  engine_->SetScript([&](const base::Context& ctx, const runcontract::RunInput& input) {
    seen.set_value(input);
    return HoldUntilCancelled(ctx);
  });
  // The input leaves RunID unset, so the ID can reach the engine only from the first argument.
  tracker_->StartTrackedRun("run-from-hook", {.ConversationID = "conv-1", .AgentID = "a3"});
  EXPECT_EQ(seen.get_future().get().RunID, "run-from-hook");
  // No polling is needed here: the script has already reported its input and now holds, so the run
  // must be tracked.
  base::CancelFunc cancel = tracker_->GetRunCancel("run-from-hook");
  ASSERT_TRUE(cancel);
  cancel();
  EXPECT_TRUE(Eventually([&] { return !tracker_->GetRunCancel("run-from-hook"); }));
}

TEST_F(RunTrackerTest, OnlyARunReturnedCompletedWithoutErrorIsSpoken) {
  // Separates what the store says from what the engine returns: in the third case the run is
  // stored as completed, yet the call ends in an error, and that must be enough to keep it silent.
  struct Case {
    std::string name;
    std::function<base::Result<domain::Run>(const runcontract::RunInput&)> end;
  };
  // The one case that is spoken stands last. Once its push is seen, a push wrongly made for an
  // earlier run has had longer to arrive and would show up in the comparison.
  const std::vector<Case> cases = {
      {"failed without error", [&](const auto& input) { return engine_->Finish(input, domain::kRunFailed); }},
      {"cancelled without error", [&](const auto& input) { return engine_->Finish(input, domain::kRunCancelled); }},
      {"completed with an error",
       [&](const auto& input) -> base::Result<domain::Run> {
         VELMAR_TRY(engine_->Finish(input, domain::kRunCompleted));
         return base::Fail("notice failed");
       }},
      {"completed", [&](const auto& input) { return engine_->Finish(input, domain::kRunCompleted); }},
  };
  std::vector<domain::ID> runs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->SetScript(
        [&](const base::Context&, const runcontract::RunInput& input) { return c.end(input); });
    const auto delivered = Deliver("a1", c.name);
    FinishedTurn(delivered.TurnID);
    runs.push_back(delivered.RunID);
  }
  ASSERT_TRUE(Eventually([&] { return !Spoken().empty(); }));
  EXPECT_EQ(Spoken(), std::vector<domain::ID>{runs.back()});
}

TEST_F(RunTrackerTest, ShutdownCancelsAndAwaitsASpeechPush) {
  // Shared with the push's task, which must have ended when the shutdown wait returns.
  struct Push {
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
  };
  // Shared ownership lets the push task write its flags even when a failed ASSERT has already left
  // the test body.
  auto push = std::make_shared<Push>();
  // The fixture's gateway starts its runs on the first tracker. It is closed and built again
  // around the new one, and tracker_ itself is replaced so that TearDown shuts down the tracker
  // with the blocking push.
  gateway_->Close();
  tracker_ = RunTracker::New({.Runs = store_,
                              .Turns = store_,
                              .TurnHistory = store_,
                              .Events = bus_,
                              .Engine = engine_,
                              .SpeechPush = [push](const base::Context& ctx, const domain::ID&) {
                                // The push returns only when its context ends, so "ended" can
                                // become true only after something has cancelled it.
                                push->started = true;
                                ctx.Wait();
                                push->ended = true;
                                return base::Ok();
                              }});
  gateway_ = NewGateway(tracker_);
  engine_->SetScript([&](const base::Context&, const runcontract::RunInput& input) {
    return engine_->Finish(input, domain::kRunCompleted);
  });
  const auto delivered = Deliver("a1");
  ASSERT_TRUE(Eventually([&] { return push->started.load(); }));
  // Once the run's own job has left the tracker, the push is all that is still going, so the
  // shutdown below has nothing else to wait for.
  Settled(delivered.RunID);
  EXPECT_FALSE(push->ended) << "the push outlives its run";
  // The 20 seconds only keep a hang from blocking the suite. A wait cut off by its bound returns
  // an error, so success means that the push really ended.
  auto [bound, cancel] = base::WithTimeout(ctx_, std::chrono::seconds(20));
  EXPECT_TRUE(tracker_->ShutdownTrackedRuns(bound));
  EXPECT_TRUE(push->ended) << "the shutdown wait returned before the push ended";
}

TEST_F(RunTrackerTest, ShutdownWithoutJobsReturnsAtOnce) {
  // The bound has ended before the call, so a shutdown that looked at its context before its jobs
  // would return an error here.
  auto [ended, cancel] = base::WithCancel(ctx_);
  cancel();
  EXPECT_TRUE(tracker_->ShutdownTrackedRuns(ended)) << "nothing to wait for, whatever the bound";
}

TEST_F(RunTrackerTest, ShutdownCancelsJobsAndIsBoundedByItsContext) {
  std::promise<void> cancelled_seen;
  // Two kinds of job: this one ends when cancelled, while the one below ends only when the test
  // releases it, so the shutdown has to run into its bound.
  ASSERT_TRUE(tracker_->StartManagedRun("run-polite", "", [&](const base::Context& ctx) {
    ctx.Wait();
    cancelled_seen.set_value();
  }));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> stubborn_started;
  ASSERT_TRUE(tracker_->StartManagedRun("run-stubborn", "", [&, released](const base::Context&) {
    stubborn_started.set_value();
    released.wait();  // ignores its context
  }));
  stubborn_started.get_future().wait();

  auto [bound, end_bound] = base::WithCancel(ctx_);
  // The call blocks on the stubborn job, so it runs on another thread while the test watches it
  // and then ends its bound.
  std::future<base::Status> shutdown = std::async(std::launch::async, [&] { return tracker_->ShutdownTrackedRuns(bound); });
  // The cancellation arrives while the shutdown is still waiting: jobs are cancelled at its start,
  // not when the bound ends.
  cancelled_seen.get_future().wait();
  EXPECT_EQ(shutdown.wait_for(50ms), std::future_status::timeout) << "it waits for the stubborn job";
  end_bound();
  const base::Status result = shutdown.get();
  ASSERT_FALSE(result);
  // The error is that of the bound's context, which was cancelled rather than timed out.
  EXPECT_TRUE(base::Is(result.error(), base::kCanceled));

  EXPECT_FALSE(tracker_->StartManagedRun("run-late", "", [](const base::Context&) {})) << "no job after shutdown";
  release.set_value();
  // The stubborn job still leaves the tracker after the shutdown gave up on it. TearDown shuts
  // down once more and expects success, so nothing may remain tracked.
  EXPECT_TRUE(Eventually([&] { return !tracker_->GetRunCancel("run-stubborn"); }));
}

TEST_F(RunTrackerTest, ARunClaimedAfterShutdownStaysQueuedUntilTheNextStart) {
  ASSERT_TRUE(tracker_->ShutdownTrackedRuns(ctx_));
  const auto delivered = Deliver("a1", "关机时到达");
  ASSERT_FALSE(delivered.RunID.empty()) << "the gateway still claims and creates the run";
  // The claim has moved the turn to "running", but the tracker refuses the job, so the run stays
  // "queued". This uneven pair is what the next start has to clear up.
  EXPECT_EQ(StoredRun(delivered.RunID).Status, "queued");
  EXPECT_EQ(StoredTurn(delivered.TurnID).Status, "running");
  EXPECT_TRUE(engine_->Inputs().empty()) << "nothing ran";

  // The next process: a fresh tracker over the same state cancels what was left.
  gateway_->Close();
  tracker_ = NewTracker();
  gateway_ = NewGateway(tracker_);
  // The states are read right after the call, without polling, so both the run and its turn must
  // be cancelled by the time it returns.
  tracker_->CancelAbandonedRuns(ctx_);
  EXPECT_EQ(StoredRun(delivered.RunID).Status, "cancelled");
  EXPECT_EQ(StoredRun(delivered.RunID).Error, kAbandonedRunError);
  EXPECT_EQ(StoredTurn(delivered.TurnID).Status, "cancelled");
}

TEST_F(RunTrackerTest, AnEndedLifecycleStartsNoJobAndNoTurn) {
  auto [lifecycle, stop] = base::WithCancel(ctx_);
  // The context is handed over alive and ended afterwards, so the tracker has to check it at each
  // start and not only when it is set.
  tracker_->SetLifecycleContext(lifecycle);
  stop();
  EXPECT_FALSE(tracker_->StartManagedRun("job-late", "", [](const base::Context&) {}));

  const domain::ConversationTurn queued =
      store::testing::MakeTurn("turn-waiting", "conv-1", "a1", gateway::testing::At(5));
  // The turn goes straight into the store, past the gateway, so the wake-up below is the first
  // thing that could claim it.
  ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
      ctx_, queued, store::testing::MakeMessage("msg-waiting", "conv-1", "a1", domain::kRoleUser, "")));
  tracker_->WakeNextTurnWhileRunning("conv-1", "a1");
  // A claim would have turned the status to "running" and created a run, so both checks together
  // show that the turn was not even claimed.
  EXPECT_EQ(StoredTurn("turn-waiting").Status, "queued");
  EXPECT_TRUE(Runs().empty());
}

}  // namespace
}  // namespace velmar::runtracking
