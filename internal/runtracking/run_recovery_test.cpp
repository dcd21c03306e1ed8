// The start-up recovery over a state.db that a previous process left behind: unfinished runs,
// turns out of line with their finished runs, and busy turns with no run at all.
#include <gtest/gtest.h>

#include "internal/runtracking/run_tracker.h"
#include "internal/runtracking/run_tracker_test_util.h"

namespace velmar::runtracking {
namespace {

using gateway::testing::At;
using store::testing::MakeMessage;
using store::testing::MakeRun;
using store::testing::MakeTurn;
using testing::RunTrackerTest;

// Each test seeds turns and runs of agent a1 in conv-1 straight into the store, as a stopped
// process would leave them, runs the recovery on the fixture's tracker, and then reads back the
// stored records, the events and the inputs the engine received. Seeding must be complete before
// CancelAbandonedRuns is called, because that call may start queued turns at once. The seed
// helpers return the record as the store gives it back, so later comparisons are between two
// stored forms.
class RunRecoveryTest : public RunTrackerTest {
 protected:
  // A turn of agent a1 with its trigger message, created at At(seconds).
  domain::ConversationTurn SeedTurn(const std::string& id, int seconds, std::string_view status) {
    domain::ConversationTurn turn = MakeTurn(id, "conv-1", "a1", At(seconds), status);
    // A queued turn has not started, so its start stays unset. Any other turn seeded at 10 starts
    // at At(11).
    if (status != domain::kRunQueued) turn.StartedAt = At(seconds + 1);
    EXPECT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, turn, MakeMessage("msg-" + id, "conv-1", "a1", domain::kRoleUser, "", At(seconds))));
    return StoredTurn(id);
  }
  domain::Run SeedRun(const std::string& id, const std::string& turn_id, int seconds, std::string_view status) {
    domain::Run run = MakeRun(id, "conv-1", "a1", turn_id, status, At(seconds));
    // The same offset as in SeedTurn: a run and a turn both seeded at 10 start at At(11), and a
    // final run finishes at At(12).
    run.StartedAt = At(seconds + 1);
    if (domain::RunStatusFinal(status)) run.FinishedAt = At(seconds + 2);
    EXPECT_TRUE(store_->CreateRun(ctx_, run));
    return StoredRun(id);
  }
  // The whole database as SQL text, so that comparing two dumps reveals a write to any table.
  std::string Dump() { return gateway::testing::RunSqliteCli(db_path_, ".dump"); }
};

TEST_F(RunRecoveryTest, AnUnfinishedRunIsCancelledAndTheAgentsQueueRestarts) {
  // "paused" is none of the domain's constants here: whatever is not final counts as unfinished,
  // even a status this code does not name.
  for (std::string_view left : {domain::kRunRunning, domain::kRunWaitingPermission, domain::kRunQueued,
                                domain::kRunCancelling, std::string_view("paused")}) {
    SCOPED_TRACE(left);
    // The rounds share one store, conversation and agent, so the tag keeps their IDs apart.
    // Earlier rounds' runs are final and match their turns by then, so they add nothing to a later
    // round.
    const std::string tag(left);
    SeedTurn("turn-left-" + tag, 10, domain::kRunRunning);
    SeedRun("run-left-" + tag, "turn-left-" + tag, 10, left);
    SeedTurn("turn-next-" + tag, 20, domain::kRunQueued);

    // The finish time comes from the clock during recovery, so the test can only bound it from
    // below.
    const base::Time before = base::Time::Now();
    tracker_->CancelAbandonedRuns(ctx_);

    const domain::Run run = StoredRun("run-left-" + tag);
    EXPECT_EQ(run.Status, "cancelled");
    EXPECT_EQ(run.Error, "上次运行因程序关闭已中断，请重新发送消息。");
    EXPECT_FALSE(run.FinishedAt.Before(before));
    const domain::ConversationTurn turn = StoredTurn("turn-left-" + tag);
    EXPECT_EQ(turn.Status, run.Status);
    EXPECT_EQ(turn.Error, run.Error);
    EXPECT_TRUE(turn.StartedAt.Equal(run.StartedAt));
    EXPECT_TRUE(turn.FinishedAt.Equal(run.FinishedAt));

    const auto events = StoredEvents(run.ID);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, "run.cancelled");
    // Run and event are stamped from a single clock reading, hence equality and not just order.
    EXPECT_TRUE(events[0].CreatedAt.Equal(run.FinishedAt));
    EXPECT_EQ(events[0].Payload, (base::AnyJson{{"error", "上次运行因程序关闭已中断，请重新发送消息。"}}));
    EXPECT_TRUE(LiveEvents().empty()) << "nobody watches yet: nothing is published";

    EXPECT_EQ(FinishedTurn("turn-next-" + tag).Status, "completed") << "the agent's oldest queued turn ran";
    // The next round's recovery must not meet this round's job still handing the queue on.
    auto runs = store_->ListRunsByConversation(ctx_, "conv-1");
    ASSERT_TRUE(runs);
    for (const domain::Run& next : *runs) {
      if (next.TurnID == "turn-next-" + tag) Settled(next.ID);
    }
  }
}

TEST_F(RunRecoveryTest, AFinishedRunBringsItsTurnInLine) {
  SeedTurn("turn-done", 10, domain::kRunRunning);
  // Turn and run both start at At(11), so what is out of line is the status, "running" against
  // "completed", and the finish, unset against At(12).
  const domain::Run run = SeedRun("run-done", "turn-done", 10, domain::kRunCompleted);
  SeedTurn("turn-next", 20, domain::kRunQueued);

  tracker_->CancelAbandonedRuns(ctx_);

  const domain::ConversationTurn turn = StoredTurn("turn-done");
  EXPECT_EQ(turn.Status, "completed");
  EXPECT_TRUE(turn.StartedAt.Equal(run.StartedAt));
  EXPECT_TRUE(turn.FinishedAt.Equal(run.FinishedAt));
  EXPECT_EQ(turn.Error, "");
  EXPECT_EQ(StoredRun("run-done"), run) << "the finished run itself is not touched";
  // Bringing a turn in line writes the turn alone; the cancellation event belongs to unfinished
  // runs.
  EXPECT_TRUE(StoredEvents("run-done").empty());
  EXPECT_EQ(FinishedTurn("turn-next").Status, "completed") << "the queue restarted";
}

// The pass that runs while the server answers: by then an unfinished run or a busy turn may be this
// process's own, so only finished runs' turns are brought in line.
TEST_F(RunRecoveryTest, TheOutOfLinePassTouchesNothingUnfinished) {
  SeedTurn("turn-done", 10, domain::kRunRunning);
  const domain::Run done = SeedRun("run-done", "turn-done", 10, domain::kRunCompleted);
  // The stored turn and run are kept whole, so the checks below catch a change to any compared
  // field, not only to the status.
  const domain::ConversationTurn running_turn = SeedTurn("turn-live", 20, domain::kRunRunning);
  const domain::Run running = SeedRun("run-live", "turn-live", 20, domain::kRunRunning);
  SeedTurn("turn-claimed", 30, domain::kRunRunning);  // claimed, its run not created yet

  tracker_->CancelAbandonedRuns(ctx_, store::RecoveryWork::kOutOfLine);

  const domain::ConversationTurn turn = StoredTurn("turn-done");
  EXPECT_EQ(turn.Status, "completed");
  EXPECT_TRUE(turn.FinishedAt.Equal(done.FinishedAt));
  EXPECT_EQ(StoredRun("run-live"), running);
  EXPECT_EQ(StoredTurn("turn-live"), running_turn);
  EXPECT_EQ(StoredTurn("turn-claimed").Status, "running");
  EXPECT_TRUE(StoredEvents("run-live").empty());
  EXPECT_TRUE(engine_->Inputs().empty()) << "the agent is busy: its queue is not handed on";
}

TEST_F(RunRecoveryTest, AFinishedRunWhoseTurnMatchesChangesNothing) {
  domain::ConversationTurn turn = SeedTurn("turn-done", 10, domain::kRunRunning);
  const domain::Run run = SeedRun("run-done", "turn-done", 10, domain::kRunFailed);
  turn.Status = run.Status;
  turn.StartedAt = run.StartedAt.UTC();  // the same instant, written at another offset
  turn.FinishedAt = run.FinishedAt;
  ASSERT_TRUE(store_->UpdateConversationTurn(ctx_, turn));
  // A queued turn that a needless wake would start, which the engine's inputs would then show.
  SeedTurn("turn-waiting", 20, domain::kRunQueued);
  // Taken after the last seed, so any difference comes from the recovery.
  const std::string before = Dump();

  tracker_->CancelAbandonedRuns(ctx_);

  EXPECT_EQ(Dump(), before) << "no write, and the agent's queue is not restarted";
  EXPECT_TRUE(engine_->Inputs().empty());
}

TEST_F(RunRecoveryTest, ABusyTurnWithoutARunIsCancelledAndTheQueueRestarts) {
  // "queued" is left out on purpose: a queued turn without a run is simply waiting, as turn-next
  // is here.
  for (std::string_view left : {domain::kRunRunning, domain::kRunWaitingPermission, domain::kRunCancelling}) {
    SCOPED_TRACE(left);
    const std::string tag(left);
    const domain::ConversationTurn claimed = SeedTurn("turn-claimed-" + tag, 10, left);
    SeedTurn("turn-next-" + tag, 20, domain::kRunQueued);
    const base::Time before = base::Time::Now();

    tracker_->CancelAbandonedRuns(ctx_);

    const domain::ConversationTurn turn = StoredTurn(claimed.ID);
    EXPECT_EQ(turn.Status, "cancelled");
    EXPECT_EQ(turn.Error, "上次运行因程序关闭已中断，请重新发送消息。");
    // Having no run to copy times from, the recovery keeps the turn's own start and sets only
    // status, finish and error.
    EXPECT_TRUE(turn.StartedAt.Equal(claimed.StartedAt));
    EXPECT_FALSE(turn.FinishedAt.Before(before));
    EXPECT_EQ(FinishedTurn("turn-next-" + tag).Status, "completed");
  }
}

TEST_F(RunRecoveryTest, ARunWhoseTurnIsGoneIsStillCancelled) {
  // No turn "turn-gone" is ever seeded, so the lookup ends in ErrNotFound. The agent to wake is
  // taken from the run itself, which is why turn-next still runs.
  SeedRun("run-orphan", "turn-gone", 10, domain::kRunRunning);
  SeedTurn("turn-next", 20, domain::kRunQueued);

  tracker_->CancelAbandonedRuns(ctx_);

  EXPECT_EQ(StoredRun("run-orphan").Status, "cancelled");
  EXPECT_EQ(StoredEvents("run-orphan").size(), 1u);
  EXPECT_EQ(FinishedTurn("turn-next").Status, "completed");
}

TEST_F(RunRecoveryTest, TwoAbandonedRunsOfOneAgentLeaveItsQueueRunningOneTurnAtATime) {
  SeedTurn("turn-a", 10, domain::kRunRunning);
  SeedRun("run-a", "turn-a", 10, domain::kRunRunning);
  SeedTurn("turn-b", 12, domain::kRunRunning);
  // A queued run under a running turn: the run's status decides that it is unfinished, and the
  // turn then takes over "cancelled" from it.
  SeedRun("run-b", "turn-b", 12, domain::kRunQueued);
  SeedTurn("turn-next", 20, domain::kRunQueued);
  SeedTurn("turn-after", 30, domain::kRunQueued);

  // Both cancellations add the same key, conv-1 with a1, so the gateway is asked once and starts
  // turn-next. The end of that job hands the queue on to turn-after.
  tracker_->CancelAbandonedRuns(ctx_);

  EXPECT_EQ(FinishedTurn("turn-after").Status, "completed");
  EXPECT_EQ(FinishedTurn("turn-next").Status, "completed");
  // Two inputs for four turns: the cancelled turn-a and turn-b are not run again.
  ASSERT_EQ(engine_->Inputs().size(), 2u);
  EXPECT_EQ(engine_->Inputs()[0].TurnID, "turn-next") << "oldest first, one run at a time";
  // A second wake for the same agent must not put two of its runs on the engine at once.
  EXPECT_EQ(engine_->MaxRunning(), 1);
}

}  // namespace
}  // namespace velmar::runtracking
