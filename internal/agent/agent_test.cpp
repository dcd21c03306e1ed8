/*
 * Tests the agent's run lock, its reloading of history and the independence of forks, through the
 * public operations only. Tests of waiting begin a run, start further operations on other threads,
 * check that these are still blocked, then end the run or cancel the context and look at the
 * results. Messages are compared by ID alone, which is enough to tell which history an operation
 * saw. Two small runners stand in for the run engine: one records its input, the other begins a
 * run, pauses and fails.
 */
#include "internal/agent/agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "internal/base/clock.h"

namespace velmar::agent {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

domain::Message Text(std::string id) {
  return {.ID = std::move(id), .ConversationID = "conv", .AgentID = "p1", .Role = "user"};
}

std::vector<std::string> IDs(const std::vector<domain::Message>& messages) {
  std::vector<std::string> ids;
  for (const auto& m : messages) ids.push_back(m.ID);
  return ids;
}

// The agent is built with its history and no loader, so until a test calls Sync it keeps in memory
// whatever a run hands back.
std::shared_ptr<Agent> NewAgent(Runner* runner = nullptr, const base::Clock* clock = nullptr) {
  return Agent::New(runner, domain::Conversation{.ID = "conv"},
                    domain::AgentConfig{.ID = "p1", .Name = "Ada"}, {Text("m1")}, clock);
}

// A runner that records what it was given and answers a fixed run.
class RecordingRunner : public Runner {
 public:
  // Begins no run, so the agent stays idle and its lock is never touched by this runner.
  base::Result<domain::Run> RunAgent(const base::Context&, Agent& agent, const RunInput& input) override {
    agent_ = &agent;
    input_ = input;
    return domain::Run{.ID = "run-1", .AgentID = "p1"};
  }
  Agent* agent_ = nullptr;
  RunInput input_;
};

// How long a test lets a call that must wait try to get through. A correct agent never lets it, so
// the length only decides how surely a broken lock is caught, never whether a correct one passes.
constexpr auto kMustStillWait = 50ms;

template <class T>
bool StillWaiting(std::future<T>& f) {
  // The futures must come from std::launch::async: a deferred one would report deferred instead of
  // timeout, and this would return false.
  return f.wait_for(kMustStillWait) == std::future_status::timeout;
}

TEST(Agent, RunDelegatesToItsRunnerAndFailsWithoutOne) {
  base::Context ctx;
  auto agent = NewAgent();
  auto missing = agent->Run(ctx, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "missing agent runner");

  RecordingRunner runner;
  // WithRunner waits for an idle agent, which holds here because the failed Run above never began
  // a run.
  ASSERT_TRUE(agent->WithRunner(ctx, &runner));
  auto run = agent->Run(ctx, {.RunID = "run-1", .TurnID = "turn-1", .TriggerMessageID = "m1",
                              .ToolPermissionMode = "default"});
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->ID, "run-1");
  // Compares addresses: the runner must get this very agent, not a copy or a fork.
  EXPECT_EQ(runner.agent_, agent.get());
  EXPECT_EQ(runner.input_.TurnID, "turn-1");
  EXPECT_EQ(runner.input_.TriggerMessageID, "m1");
  EXPECT_EQ(runner.input_.ToolPermissionMode, "default");
}

TEST(Agent, ForkIsIndependentOfTheAgentItCameFrom) {
  base::Context ctx;
  RecordingRunner runner;
  // The offset is there on purpose: 08:15:30 at +08:00 is 00:15:30 in UTC, so the check on
  // CreatedAt further down shows that the time was converted and not just copied.
  const base::ManualClock clock(base::Time::ParseRFC3339("2026-03-01T08:15:30+08:00").value());
  auto agent = NewAgent(&runner, &clock);
  {
    auto run = agent->BeginRun(ctx);
    ASSERT_TRUE(run);
    // Gives the agent a thread context and a set flag before the fork; with both at their
    // defaults, the checks on the fork could not tell a copy from a fresh agent.
    run->End({Text("m1")}, {Text("memory")}, true);
  }
  auto fork = agent->Fork(ctx);
  ASSERT_TRUE(fork) << fork.error().Text();
  ASSERT_TRUE((*fork)->AppendUserText(ctx, "review", "请回顾"));

  auto original = agent->Snapshot(ctx);
  ASSERT_TRUE(original);
  // The text was appended to the fork, so the original must still have its one message.
  EXPECT_THAT(IDs(original->Messages), ElementsAre("m1"));

  auto forked = (*fork)->BeginRun(ctx);
  ASSERT_TRUE(forked);
  EXPECT_THAT(IDs(forked->Messages), ElementsAre("m1", "review"));
  const domain::Message& appended = forked->Messages.back();
  EXPECT_EQ(appended.ConversationID, "conv");
  EXPECT_EQ(appended.AgentID, "p1");
  EXPECT_EQ(appended.Role, "user");
  ASSERT_EQ(appended.Content.size(), 1u);
  EXPECT_EQ(appended.Content[0].Type, "text");
  EXPECT_EQ(appended.Content[0].Text, "请回顾");
  EXPECT_EQ(appended.CreatedAt.FormatRFC3339Nano(), "2026-03-01T00:15:30Z") << "the agent's clock, in UTC";
  EXPECT_EQ(appended.CreatedAt.OffsetSeconds(), 0);
  EXPECT_THAT(IDs(forked->ThreadContext), ElementsAre("memory"));
  EXPECT_TRUE(forked->ThreadContextInitialized);

  // The fork keeps the runner and is not locked by the original's state.
  EXPECT_TRUE(agent->Snapshot(ctx));
  // Clears the fork's busy flag. The Run that follows then succeeds only if the fork was given the
  // runner, since without one it fails with "missing agent runner".
  forked->End({}, {}, false);
  EXPECT_TRUE((*fork)->Run(ctx, {}));
}

TEST(Agent, OperationsWaitWhileARunHoldsTheLockAndSeeWhatItHandedBack) {
  base::Context ctx;
  auto agent = NewAgent();
  auto run = agent->BeginRun(ctx);
  ASSERT_TRUE(run);
  EXPECT_THAT(IDs(run->Messages), ElementsAre("m1"));
  EXPECT_FALSE(run->ThreadContextInitialized);

  // All three are started while the run above holds the lock. Which of them gets it first
  // afterwards is not fixed, so the checks below must hold for every order.
  auto snapshot = std::async(std::launch::async, [&] { return agent->Snapshot(ctx); });
  auto fork = std::async(std::launch::async, [&] { return agent->Fork(ctx); });
  auto second_run = std::async(std::launch::async, [&] { return agent->BeginRun(ctx); });
  EXPECT_TRUE(StillWaiting(snapshot));
  EXPECT_TRUE(StillWaiting(fork));
  EXPECT_TRUE(StillWaiting(second_run));

  run->End({Text("m1"), Text("answer")}, {Text("memory")}, true);

  // The second run may get the lock before the snapshot and the fork: end it first.
  auto next = second_run.get();
  ASSERT_TRUE(next);
  EXPECT_THAT(IDs(next->Messages), ElementsAre("m1", "answer"));
  EXPECT_THAT(IDs(next->ThreadContext), ElementsAre("memory"));
  EXPECT_TRUE(next->ThreadContextInitialized);
  // Hands back exactly what this run began with, so the snapshot and the fork see "m1" and
  // "answer" whether they get in before this run or after it.
  next->End(next->Messages, next->ThreadContext, next->ThreadContextInitialized);

  auto seen = snapshot.get();
  ASSERT_TRUE(seen);
  EXPECT_THAT(IDs(seen->Messages), ElementsAre("m1", "answer"));
  auto forked = fork.get();
  ASSERT_TRUE(forked);
  auto forked_state = (*forked)->Snapshot(ctx);
  ASSERT_TRUE(forked_state);
  EXPECT_THAT(IDs(forked_state->Messages), ElementsAre("m1", "answer"));
}

TEST(Agent, SyncWaitsForTheRunThenLoadsUnderTheLock) {
  base::Context ctx;
  auto agent = NewAgent();
  auto run = agent->BeginRun(ctx);
  ASSERT_TRUE(run);

  std::atomic<bool> loaded{false};
  auto sync = std::async(std::launch::async, [&] {
    return agent->Sync(ctx, domain::Conversation{.ID = "conv", .Title = "新"}, domain::AgentConfig{.ID = "p1"},
                       [&](const base::Context&) -> base::Result<std::vector<domain::Message>> {
                         // Set inside the loader, so the test can tell a Sync that has not loaded
                         // yet from one that loaded and is waiting to store the result.
                         loaded = true;
                         return std::vector<domain::Message>{Text("stored")};
                       });
  });
  EXPECT_TRUE(StillWaiting(sync));
  EXPECT_FALSE(loaded);
  // The agent is not synced yet at this point, so "answer" does go into its history; the waiting
  // Sync then replaces that list with "stored".
  run->End({Text("m1"), Text("answer")}, {Text("memory")}, true);
  ASSERT_TRUE(sync.get());

  auto next = agent->BeginRun(ctx);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Conversation.Title, "新");
  EXPECT_THAT(IDs(next->Messages), ElementsAre("stored"));
  // The thread context survives a sync.
  EXPECT_THAT(IDs(next->ThreadContext), ElementsAre("memory"));
  EXPECT_TRUE(next->ThreadContextInitialized);
}

TEST(Agent, AFailedLoadLeavesTheAgentAsItWas) {
  base::Context ctx;
  auto agent = NewAgent();
  auto st = agent->Sync(ctx, domain::Conversation{.ID = "other"}, domain::AgentConfig{.ID = "x"},
                        [](const base::Context&) -> base::Result<std::vector<domain::Message>> {
                          return base::Fail("disk gone");
                        });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "disk gone");
  // The failed Sync did not keep its loader either, so this snapshot reads the history in memory
  // and does not call the failing load again.
  auto seen = agent->Snapshot(ctx);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Conversation.ID, "conv");
  EXPECT_EQ(seen->Config.ID, "p1");
  EXPECT_THAT(IDs(seen->Messages), ElementsAre("m1"));
}

// The history a synced agent works from lives in the store: a run takes it, and the agent loads it
// again when it is next needed, so an idle agent holds none of it.
TEST(Agent, ASyncedAgentLoadsItsHistoryAgainAfterEachRun) {
  base::Context ctx;
  auto agent = NewAgent();
  std::vector<domain::Message> stored = {Text("s1")};
  int loads = 0;
  bool store_fails = false;
  // Counts its calls and reads stored and store_fails by reference, so the test can change what
  // the store answers between runs.
  auto load = [&](const base::Context&) -> base::Result<std::vector<domain::Message>> {
    ++loads;
    if (store_fails) return base::Fail("disk gone");
    return stored;
  };
  ASSERT_TRUE(agent->Sync(ctx, domain::Conversation{.ID = "conv"}, domain::AgentConfig{.ID = "p1"}, load));
  // A second Sync before any run: both runs that follow start from the store.
  ASSERT_TRUE(agent->Sync(ctx, domain::Conversation{.ID = "conv"}, domain::AgentConfig{.ID = "p1"}, load));
  ASSERT_EQ(loads, 2);

  auto first = agent->BeginRun(ctx);
  ASSERT_TRUE(first);
  // Still 2, because the second Sync had left the history loaded and this run simply takes it.
  EXPECT_EQ(loads, 2);
  EXPECT_THAT(IDs(first->Messages), ElementsAre("s1"));
  stored.push_back(Text("answer"));  // what the run saved
  // "unsaved" is handed back but was never added to stored. The next run must not see it, which
  // shows that the history comes from the loader and not from the run.
  first->End({Text("s1"), Text("answer"), Text("unsaved")}, {Text("memory")}, true);

  auto second = agent->BeginRun(ctx);
  ASSERT_TRUE(second);
  // The first run took the history, so this BeginRun makes the third load; the second run takes it
  // again, and the snapshot below makes the fourth.
  EXPECT_EQ(loads, 3);
  EXPECT_THAT(IDs(second->Messages), ElementsAre("s1", "answer"));
  EXPECT_THAT(IDs(second->ThreadContext), ElementsAre("memory"));
  EXPECT_TRUE(second->ThreadContextInitialized);
  second->End(second->Messages, second->ThreadContext, true);

  auto seen = agent->Snapshot(ctx);
  ASSERT_TRUE(seen);
  EXPECT_EQ(loads, 4);
  EXPECT_THAT(IDs(seen->Messages), ElementsAre("s1", "answer"));
  auto again = agent->Snapshot(ctx);  // loaded and not taken since: no further load
  ASSERT_TRUE(again);
  EXPECT_EQ(loads, 4);

  // A load that fails keeps the run from starting and leaves the lock free.
  auto third = agent->BeginRun(ctx);
  ASSERT_TRUE(third);
  third->End({}, {}, true);
  store_fails = true;
  auto refused = agent->BeginRun(ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "disk gone");
  store_fails = false;
  // Would block for good if the refused BeginRun had left the agent busy. It also shows that a
  // failed load is tried again.
  auto fourth = agent->BeginRun(ctx);
  ASSERT_TRUE(fourth);
  EXPECT_THAT(IDs(fourth->Messages), ElementsAre("s1", "answer"));
}

TEST(Agent, AWaitEndsWhenItsContextEnds) {
  base::Context root;
  auto agent = NewAgent();
  auto run = agent->BeginRun(root);
  ASSERT_TRUE(run);

  auto [ctx, cancel] = base::WithCancel(root);
  // The init-capture gives each task its own copy of the context, while agent is captured by
  // reference.
  auto snapshot = std::async(std::launch::async, [&, ctx = ctx] { return agent->Snapshot(ctx); });
  auto append = std::async(std::launch::async, [&, ctx = ctx] { return agent->AppendUserText(ctx, "x", "x"); });
  EXPECT_TRUE(StillWaiting(snapshot));
  cancel();
  auto seen = snapshot.get();
  ASSERT_FALSE(seen);
  EXPECT_TRUE(base::Is(seen.error(), base::kCanceled));
  // Only the snapshot was checked for waiting. Should the append reach the agent after the cancel,
  // it still gets the same error, as the context is already done.
  auto appended = append.get();
  ASSERT_FALSE(appended);
  EXPECT_TRUE(base::Is(appended.error(), base::kCanceled));

  // The run was begun with root, so cancelling the derived context did not end it. Its end frees
  // the agent, and the snapshot shows that the cancelled append added nothing.
  run->End(run->Messages, {}, false);
  auto after = agent->Snapshot(root);
  ASSERT_TRUE(after);
  EXPECT_THAT(IDs(after->Messages), ElementsAre("m1"));
}

// A run engine that fails after beginning the run, handing back what it began with.
class FailingRunner : public Runner {
 public:
  base::Result<domain::Run> RunAgent(const base::Context& ctx, Agent& agent, const RunInput&) override {
    auto run = agent.BeginRun(ctx);
    if (!run) return base::Fail(run.error());
    // Signalled only once the lock is held, so that a test waiting for it knows that later
    // operations have to wait.
    started.set_value();
    // Holds the run open until the test lets it go. A promise gives out its future only once, so a
    // FailingRunner serves a single run.
    go.get_future().wait();
    run->End(run->Messages, run->ThreadContext, run->ThreadContextInitialized);
    return base::Fail("model unavailable");
  }
  std::promise<void> started;
  std::promise<void> go;
};

TEST(Agent, TheEndOfAFailedRunReleasesTheLock) {
  base::Context ctx;
  FailingRunner runner;
  auto agent = NewAgent(&runner);
  auto run = std::async(std::launch::async, [&] { return agent->Run(ctx, {}); });
  // Without this wait the snapshot could get the lock before the run does, and the check that it
  // is still waiting would fail.
  runner.started.get_future().wait();
  auto snapshot = std::async(std::launch::async, [&] { return agent->Snapshot(ctx); });
  EXPECT_TRUE(StillWaiting(snapshot));
  runner.go.set_value();
  auto failed = run.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "model unavailable");
  auto seen = snapshot.get();
  ASSERT_TRUE(seen);
  EXPECT_THAT(IDs(seen->Messages), ElementsAre("m1"));
}

TEST(Agent, AnEndNeverCalledStillReleasesAndASecondCallDoesNothing) {
  base::Context ctx;
  auto agent = NewAgent();
  {
    // The RunEnd goes out of scope uncalled, and its destructor must release the lock; otherwise
    // the BeginRun after the block would never return.
    auto forgotten = agent->BeginRun(ctx);
    ASSERT_TRUE(forgotten);
  }
  auto run = agent->BeginRun(ctx);
  ASSERT_TRUE(run);
  // Moving leaves run->End empty, so only end can finish the run, and the destruction of run later
  // releases nothing.
  RunEnd end = std::move(run->End);
  end({Text("m1"), Text("a")}, {}, false);
  // Differs from the first call in both the messages and the flag. Had it taken effect, the
  // history would be empty and the flag true in the checks below.
  end({}, {}, true);
  auto seen = agent->Snapshot(ctx);
  ASSERT_TRUE(seen);
  EXPECT_THAT(IDs(seen->Messages), ElementsAre("m1", "a"));
  auto next = agent->BeginRun(ctx);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->ThreadContextInitialized);
}

}  // namespace
}  // namespace velmar::agent
