/*
 * Runs a SessionManager against a real SQLite store and checks which agent object it hands out,
 * what history that agent holds and what was written to the database. GetAgent refreshes the
 * session, resolves the configuration and reloads the history under the agent's lock, so the tests
 * look at the result from two sides: a Snapshot of the agent and rows read with the SQLite CLI.
 * DeleteSession is used to force a new agent and a fresh read. The concurrent tests use promises
 * and futures to decide which thread goes first.
 */
#include "internal/session/session_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <utility>

#include "internal/agent/tool_history.h"
#include "internal/session/session_test_util.h"
#include "internal/store/errors.h"

namespace velmar::session {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::IDs;

// Holds one manager over the fixture's store and runner, neither of which it owns. Being a member
// of the derived class, the manager is destroyed before the base's runner_ is.
class SessionManagerTest : public testing::SessionFixture {
 protected:
  base::Result<std::shared_ptr<agent::Agent>> Get(std::string_view agent_id, std::string_view effort = "") {
    return sessions_->GetAgent(ctx_, kConversation, agent_id, effort);
  }

  // The output keeps the CLI's trailing newline, which is why the expected strings end in "\n".
  std::string Sql(const std::string& sql) { return store::testing::RunSqliteCli(db_path(), sql); }

  // Two GetAgent calls for p1 from two threads let go at the same moment.
  std::pair<base::Result<std::shared_ptr<agent::Agent>>, base::Result<std::shared_ptr<agent::Agent>>> GetTwiceAtOnce() {
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto ask = [&] {
      start.wait();
      return Get("p1");
    };
    auto a = std::async(std::launch::async, ask);
    auto b = std::async(std::launch::async, ask);
    // Both threads block on the shared future until here, which makes their calls overlap as
    // closely as possible. Both results are then collected before returning, because the lambda
    // refers to locals of this function.
    go.set_value();
    return {a.get(), b.get()};
  }

  void SetUp() override {
    SessionFixture::SetUp();
    // The manager copies the store views when it is built and keeps them for life, so the base
    // fixture has to be set up first.
    sessions_ = std::make_unique<SessionManager>(Stores(), &runner_);
  }

  std::unique_ptr<SessionManager> sessions_;
};

TEST_F(SessionManagerTest, OneAgentObjectPerConversationAndAgent) {
  auto first = Get("p1");
  ASSERT_TRUE(first) << first.error().Text();
  auto again = Get("p1");
  ASSERT_TRUE(again) << again.error().Text();
  auto other = Get("p2");
  ASSERT_TRUE(other) << other.error().Text();
  EXPECT_EQ(first->get(), again->get());
  EXPECT_NE(first->get(), other->get());

  // GetSession returns a copy of the session, but the agents in it are shared pointers, so the
  // addresses can be compared with those GetAgent gave out.
  auto session = sessions_->GetSession(ctx_, kConversation, "");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->ID, kConversation);
  EXPECT_EQ(session->WorkspacePath, dir_.File("workspace"));
  ASSERT_EQ(session->Agents.size(), 2u);
  EXPECT_EQ(session->Agents.at("p1").get(), first->get());
  EXPECT_EQ(session->Agents.at("p2").get(), other->get());
}

TEST_F(SessionManagerTest, TwoThreadsAskingAtOnceGetTheSameAgent) {
  for (int round = 0; round < 20; ++round) {
    // Without the deletion only the first round would race to create the agent; later rounds would
    // merely find it.
    sessions_->DeleteSession(kConversation);
    auto [got_a, got_b] = GetTwiceAtOnce();
    ASSERT_TRUE(got_a && got_b);
    EXPECT_EQ(got_a->get(), got_b->get()) << "round " << round;
  }
}

// Both threads get the same agent, whose lock makes their loads follow one another: the first
// stores the cancellation of c1 and the second finds it. Deleting the session also forgets the
// cached history, so every round has to recognise the cancellation from the store. Twenty loads
// therefore leave one tool row.
TEST_F(SessionManagerTest, TwoLoadsAtOnceStoreOneCancellationPerCall) {
  Store(Call("a1", {"c1"}));
  for (int round = 0; round < 10; ++round) {
    sessions_->DeleteSession(kConversation);
    auto [got_a, got_b] = GetTwiceAtOnce();
    ASSERT_TRUE(got_a && got_b);
  }
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM messages WHERE role = 'tool';"), "1\n");
}

TEST_F(SessionManagerTest, ARequestedEffortIsSavedIntoTheConversation) {
  auto agent = Get("p1", "high");
  ASSERT_TRUE(agent) << agent.error().Text();
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversations WHERE id = 'conv-1';"),
            "high\n");
  // Checks the raw JSON as well, since json_extract prints the value without its quotes.
  EXPECT_THAT(Sql("SELECT value_json FROM conversations WHERE id = 'conv-1';"), HasSubstr("\"reasoningEffort\":\"high\""));
  auto snapshot = (*agent)->Snapshot(ctx_);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->Conversation.ReasoningEffort, "high");

  // An empty effort leaves the stored one alone.
  ASSERT_TRUE(Get("p1"));
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversations;"), "high\n");
}

TEST_F(SessionManagerTest, TheSessionCarriesTheEffortEvenWhenItsSaveFails) {
  // Makes every update of a conversation row fail while reads still work. GetSession ignores the
  // failed save and puts the effort into the session it returns.
  Sql("CREATE TRIGGER frozen BEFORE UPDATE ON conversations BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
  auto session = sessions_->GetSession(ctx_, kConversation, "low");
  ASSERT_TRUE(session) << session.error().Text();
  EXPECT_EQ(session->Conversation.ReasoningEffort, "low");
  // Nothing was saved, so the CLI prints an empty value and its newline.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') FROM conversations;"), "\n");
}

// One thread keeps saving the effort while the other adds participants. A manager that wrote back
// the whole conversation it had read earlier would lose a hire saved in between; changing only the
// effort inside the store's update keeps all of them. The fixture's 2 participants and 100 hires
// give 102.
TEST_F(SessionManagerTest, SavingTheEffortNeverWritesOverARosterChangeMadeMeanwhile) {
  constexpr int kHires = 100;
  std::atomic<bool> hiring{true};
  auto refresh = std::async(std::launch::async, [&] {
    while (hiring) {
      if (!sessions_->GetSession(ctx_, kConversation, "high")) return false;
    }
    return true;
  });
  for (int i = 0; i < kHires; ++i) {
    ASSERT_TRUE(store_->UpdateConversationParticipants(ctx_, kConversation, [i](domain::Conversation c) {
      c.Participants.push_back({.ID = "q" + std::to_string(i), .Name = "新人"});
      return base::Result<domain::Conversation>(std::move(c));
    }));
  }
  // Ends the refresh loop; get() below would otherwise wait forever.
  hiring = false;
  EXPECT_TRUE(refresh.get());
  EXPECT_EQ(Sql("SELECT json_array_length(value_json, '$.participants') FROM conversations;"),
            std::to_string(2 + kHires) + "\n");
}

TEST_F(SessionManagerTest, DeletingTheSessionGivesAFreshAgentWithoutThreadContext) {
  auto agent = Get("p1");
  ASSERT_TRUE(agent);
  {
    auto run = (*agent)->BeginRun(ctx_);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->ThreadContextInitialized);
    // Hands the thread context back to the agent and marks it initialised. The run has to be over
    // before the next Get, which would otherwise wait for the agent.
    run->End(run->Messages, {User("memory")}, true);
  }
  auto same = Get("p1");
  ASSERT_TRUE(same);
  ASSERT_EQ(same->get(), agent->get());
  {
    auto run = (*same)->BeginRun(ctx_);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->ThreadContextInitialized);
    EXPECT_THAT(IDs(run->ThreadContext), ElementsAre("memory"));
  }

  sessions_->DeleteSession(kConversation);
  // An ID without a session is accepted and changes nothing.
  sessions_->DeleteSession("conv-never");
  auto fresh = Get("p1");
  ASSERT_TRUE(fresh);
  // The old agent is still held by this test, so its address cannot have been reused and differing
  // pointers do mean differing objects.
  EXPECT_NE(fresh->get(), agent->get());
  auto run = (*fresh)->BeginRun(ctx_);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->ThreadContextInitialized);
  EXPECT_TRUE(run->ThreadContext.empty());
}

// The blank ID resolves to the configuration with ID "001", and it is this resolved ID, not the
// one asked for, that selects the messages and keys the agent. Hence m1, which belongs to p1, is
// absent.
TEST_F(SessionManagerTest, ABlankNonParticipantIsTheTeamLeadersPositionAndKeyedByIt) {
  Store(User("m1"));
  domain::Message leader_message = User("m-leader");
  leader_message.AgentID = "001";
  Store(leader_message);
  auto agent = Get("  ");
  ASSERT_TRUE(agent) << agent.error().Text();
  auto snapshot = (*agent)->Snapshot(ctx_);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->Config.ID, "001");
  EXPECT_THAT(IDs(snapshot->Messages), ElementsAre("m-leader"));
  auto session = sessions_->GetSession(ctx_, kConversation, "");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Agents.count("001"), 1u);
}

TEST_F(SessionManagerTest, FailuresComeBackUnchanged) {
  auto missing = sessions_->GetAgent(ctx_, "conv-none", "p1", "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), store::ErrNotFound));

  // The conversation exists here, so GetSession succeeds and the error comes from resolving the
  // agent's configuration.
  auto unknown = Get("nobody");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "not found");

  // Default store views are all null. Either manager is refused at the start of GetSession, before
  // a store is touched.
  SessionManager without_store({}, &runner_);
  SessionManager without_runner(Stores(), nullptr);
  for (SessionManager* broken : {&without_store, &without_runner}) {
    auto got = broken->GetAgent(ctx_, kConversation, "p1", "");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "missing agent runner");
  }
}

// The run broke off after answering c1 but not c2. The first load has to add one cancellation for
// c2 behind t1, and a later load has to recognise it instead of adding another.
TEST_F(SessionManagerTest, LoadingRepairsAnInterruptedRunOnceAndStoresTheCancellation) {
  Store(User("u1"));
  Store(Call("a1", {"c1", "c2"}));
  Store(Result("t1", "c1"));
  auto agent = Get("p1");
  ASSERT_TRUE(agent) << agent.error().Text();

  const std::string rows = "SELECT id, json_extract(value_json, '$.toolResult.toolCallId'), "
                           "json_extract(value_json, '$.toolResult.content'), "
                           "json_extract(value_json, '$.toolResult.isError'), agent_id, run_id "
                           "FROM messages WHERE role = 'tool' ORDER BY created_at, id;";
  // The ID of the cancellation is made during the load, so it is looked up as the one tool row
  // that is not t1. The trailing newline is cut off before the ID is used in other queries.
  std::string synthetic_id = Sql("SELECT id FROM messages WHERE role = 'tool' AND id <> 't1';");
  ASSERT_FALSE(synthetic_id.empty());
  synthetic_id.pop_back();
  const std::string stored = Sql(rows);
  // The cancellation carries the agent and run of its call, p1 and r1. The empty field in t1's row
  // is isError, for which its JSON yields no value.
  EXPECT_EQ(stored, "t1|c1|文件内容||p1|r1\n" + synthetic_id +
                        "|c2|工具调用因上次运行中断没有结果，已自动补齐为取消结果。|1|p1|r1\n");
  // json_extract turns a JSON true into 1, so the raw text is needed to show that a boolean was
  // stored and not a number.
  EXPECT_THAT(Sql("SELECT value_json FROM messages WHERE id = '" + synthetic_id + "';"),
              HasSubstr("\"isError\":true"));

  auto snapshot = (*agent)->Snapshot(ctx_);
  ASSERT_TRUE(snapshot);
  EXPECT_THAT(IDs(snapshot->Messages), ElementsAre("u1", "a1", "t1", synthetic_id));

  // Drops the agent and the cached history, so the next Get repairs from the stored rows alone.
  // The count stays at u1, a1, t1 and the cancellation.
  sessions_->DeleteSession(kConversation);
  ASSERT_TRUE(Get("p1"));
  EXPECT_EQ(Sql(rows), stored);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM messages;"), "4\n");
}

// What a run is handed, and so what its request is built from, is the same whether its agent's
// history was kept from the run before or loaded by a manager that never saw the agent.
TEST_F(SessionManagerTest, AKeptHistoryIsTheOneAFreshManagerLoads) {
  Store(User("u1"));
  Store(Call("a1", {"c1", "c2"}));
  Store(Result("t1", "c1"));
  ASSERT_TRUE(Get("p1"));  // keeps the history, and stores the cancellation of c2
  Store(User("u2"));
  auto kept = Get("p1");
  ASSERT_TRUE(kept) << kept.error().Text();
  auto kept_snapshot = (*kept)->Snapshot(ctx_);
  ASSERT_TRUE(kept_snapshot);

  // Each manager makes its own history cache, so this one has to read everything from the store.
  SessionManager fresh(Stores(), &runner_);
  auto loaded = fresh.GetAgent(ctx_, kConversation, "p1", "");
  ASSERT_TRUE(loaded) << loaded.error().Text();
  auto loaded_snapshot = (*loaded)->Snapshot(ctx_);
  ASSERT_TRUE(loaded_snapshot);
  // u1, a1, t1, the cancellation of c2 and u2. The size guards against two equally incomplete
  // histories; the comparison after it covers whole messages, not just IDs.
  EXPECT_EQ(IDs(kept_snapshot->Messages).size(), 5u);
  EXPECT_EQ(kept_snapshot->Messages, loaded_snapshot->Messages);
}

// Stored as a1, u1, t1, a2, x2, u2, t2. The load moves t1 up behind a1, and for c2 lets the real
// result t2 take the place of the earlier cancellation x2. This happens only in the loaded list:
// it has six messages while the store keeps its seven rows.
TEST_F(SessionManagerTest, AResultStoredAfterALaterUserMessageMovesBackBehindItsCall) {
  const std::string cancelled(agent::kInterruptedToolResultText);
  Store(Call("a1", {"c1"}));
  Store(User("u1"));
  Store(Result("t1", "c1"));
  Store(Call("a2", {"c2"}));
  Store(Result("x2", "c2", cancelled));
  Store(User("u2"));
  Store(Result("t2", "c2"));
  auto agent = Get("p1");
  ASSERT_TRUE(agent) << agent.error().Text();
  auto snapshot = (*agent)->Snapshot(ctx_);
  ASSERT_TRUE(snapshot);
  EXPECT_THAT(IDs(snapshot->Messages), ElementsAre("a1", "t1", "u1", "a2", "t2", "u2"));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM messages;"), "7\n");
}

// The run engine's part of a run: begins it, then waits to be told to end it, with a failure.
class HeldRunner : public agent::Runner {
 public:
  // Signals started only once BeginRun has succeeded, so whoever waits for it knows the agent is
  // busy. The promises can be set once, which limits a HeldRunner to a single run.
  base::Result<domain::Run> RunAgent(const base::Context& ctx, agent::Agent& agent, const agent::RunInput&) override {
    auto run = agent.BeginRun(ctx);
    if (!run) return base::Fail(run.error());
    started.set_value();
    finish.get_future().wait();
    run->End(with_history, run->ThreadContext, run->ThreadContextInitialized);
    return base::Fail("model unavailable");
  }
  // Has to be set before finish: the run reads it after waking, and the promise orders the two
  // threads.
  std::vector<domain::Message> with_history;
  std::promise<void> started;
  std::promise<void> finish;
};

TEST_F(SessionManagerTest, AGetAgentForAnAgentInARunWaitsForItsEndAndThenReadsTheStore) {
  HeldRunner runner;
  SessionManager sessions(Stores(), &runner);
  Store(User("u1"));
  auto agent = sessions.GetAgent(ctx_, kConversation, "p1", "");
  ASSERT_TRUE(agent) << agent.error().Text();

  auto run = std::async(std::launch::async, [&] { return (*agent)->Run(ctx_, {.TurnID = "turn-1"}); });
  // Without this wait the second GetAgent could reach the agent before the run does and would
  // return at once.
  runner.started.get_future().wait();
  // While the run is going it stores a call whose result is still being worked out.
  Store(Call("a1", {"c1"}));
  auto second = std::async(std::launch::async, [&] { return sessions.GetAgent(ctx_, kConversation, "p1", ""); });
  // Still blocked in the agent's Sync. A load at this point would find c1 unanswered and store a
  // cancellation for it.
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);

  Store(Result("t1", "c1"));
  // This message exists only in what the run hands back. Its absence from the snapshot below shows
  // that the history was read again from the store after the run.
  runner.with_history = {User("handed-back")};
  runner.finish.set_value();
  auto failed = run.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "model unavailable");

  auto synced = second.get();
  ASSERT_TRUE(synced) << synced.error().Text();
  EXPECT_EQ(synced->get(), agent->get());
  auto snapshot = (*synced)->Snapshot(ctx_);
  ASSERT_TRUE(snapshot);
  EXPECT_THAT(IDs(snapshot->Messages), ElementsAre("u1", "a1", "t1"));
  // No cancellation was made up for the call that the run was still answering.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM messages WHERE role = 'tool';"), "1\n");
}

// The run stays open until the last line, so cancelling the context is the one thing that can
// release the waiting call. The error comes back as kCanceled and no agent is returned.
TEST_F(SessionManagerTest, AWaitingGetAgentEndsWithItsContext) {
  auto agent = Get("p1");
  ASSERT_TRUE(agent);
  auto run = (*agent)->BeginRun(ctx_);
  ASSERT_TRUE(run);
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // The thread gets its own copy of the context, which still sees the cancellation made through
  // cancel().
  auto waiting = std::async(std::launch::async, [&, ctx = ctx] { return sessions_->GetAgent(ctx, kConversation, "p1", ""); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  cancel();
  auto got = waiting.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), base::kCanceled));
  run->End(run->Messages, {}, false);
}

}  // namespace
}  // namespace velmar::session
