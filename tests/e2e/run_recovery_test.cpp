// The velmar program over a team whose model is the scriptable server: a process killed in the
// middle of an answer leaves nothing busy for the next start, and a terminated one stops its runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/e2e/team_program.h"
#include "tests/support/test_store.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using store::testing::At;
using testsupport::ChildProcess;
using testsupport::OpenAIScript;

constexpr std::string_view kAbandoned = "上次运行因程序关闭已中断，请重新发送消息。";

class RunRecoveryProgram : public testing::TeamProgram {
 protected:
  void SeedTurn(const std::string& id, int seconds, std::string_view status) {
    Seed([&](store::SQLiteStore& s) {
      domain::ConversationTurn turn = store::testing::MakeTurn(id, "conv-1", "p1", At(seconds), status);
      if (status != domain::kRunQueued) turn.StartedAt = At(seconds + 1);
      return bool(s.CreateConversationTurnWithMessage(
          {}, turn, store::testing::MakeMessage("msg-" + id, "conv-1", "p1", domain::kRoleUser, "", At(seconds))));
    });
  }
  std::string TurnStatus(const std::string& id) {
    return Sql("SELECT status FROM conversation_turns WHERE id = '" + id + "';");
  }
  // Polls the database until the turn has the status; false after a generous bound.
  bool TurnReaches(const std::string& id, std::string_view status) {
    for (int i = 0; i < 1000; ++i) {
      if (TurnStatus(id) == status) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

TEST_F(RunRecoveryProgram, AProcessKilledMidAnswerLeavesNothingBusyForTheNextStart) {
  SeedTurn("turn-claimed", 10, domain::kRunRunning);  // claimed, then the process died before its run
  SeedTurn("turn-a", 20, domain::kRunQueued);
  model_->Enqueue(OpenAIScript().Text("我先看").Stall());

  {
    auto [child, health] = StartServing(Offline());
    ASSERT_TRUE(health.has_value()) << child.Output();
    ASSERT_TRUE(model_->WaitForRequests(1, 30s)) << child.Output();
    EXPECT_EQ(TurnStatus("turn-claimed"), "cancelled");
    EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.error') FROM conversation_turns WHERE id = 'turn-claimed';"),
              kAbandoned);
    EXPECT_EQ(Sql("SELECT status FROM runs WHERE json_extract(value_json, '$.turnId') = 'turn-a';"), "running");
    child.Signal(SIGKILL);
    EXPECT_EQ(child.Wait(10s), 128 + SIGKILL);
  }
  model_->ReleaseStalls();

  SeedTurn("turn-b", 30, domain::kRunQueued);
  model_->Enqueue(OpenAIScript::TextAnswer("好的"));
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  EXPECT_TRUE(TurnReaches("turn-b", "completed")) << TurnStatus("turn-b") << "\n" << child.Output();
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();

  auto opened = testsupport::OpenTestStore(StateDB(), home_.File("seed-config.yaml"));
  ASSERT_NE(opened, nullptr);
  store::SQLiteStore& s = *opened;
  const base::Context ctx;
  auto runs = s.ListRunsByConversation(ctx, "conv-1");
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 2u);
  const domain::Run& a = (*runs)[0];
  ASSERT_EQ(a.TurnID, "turn-a");
  EXPECT_EQ(a.Status, "cancelled");
  EXPECT_EQ(a.Error, kAbandoned);
  const base::Time t = a.FinishedAt;
  EXPECT_FALSE(t.IsZero());

  auto turn_a = s.GetConversationTurn(ctx, "turn-a");
  ASSERT_TRUE(turn_a);
  EXPECT_EQ(turn_a->Status, a.Status);
  EXPECT_TRUE(turn_a->StartedAt.Equal(a.StartedAt));
  EXPECT_TRUE(turn_a->FinishedAt.Equal(t));
  EXPECT_EQ(turn_a->Error, a.Error);

  auto events = s.ListRunEvents(ctx, a.ID);
  ASSERT_TRUE(events);
  int cancelled = 0;
  for (const domain::Event& e : *events) {
    if (e.Type != "run.cancelled") continue;
    ++cancelled;
    EXPECT_TRUE(e.CreatedAt.Equal(t)) << e.CreatedAt.FormatRFC3339Nano();
    EXPECT_EQ(e.Payload, (base::AnyJson{{"error", kAbandoned}}));
  }
  EXPECT_EQ(cancelled, 1);

  const domain::Run& b = (*runs)[1];
  EXPECT_EQ(b.TurnID, "turn-b");
  EXPECT_EQ(b.Status, "completed");
  auto messages = s.ListAgentMessages(ctx, "conv-1", "p1");
  ASSERT_TRUE(messages);
  ASSERT_FALSE(messages->empty());
  EXPECT_EQ(messages->back().Content.at(0).Text, "好的");
  EXPECT_TRUE(s.Close());
}

// A finished run whose turn a crash left "running": the program answers first and brings the turn
// in line while it serves; a clean end leaves its mark, which the next start takes away.
TEST_F(RunRecoveryProgram, FinishedRunsTurnsComeInLineWhileServingAndACleanEndIsMarked) {
  SeedTurn("turn-done", 10, domain::kRunRunning);
  Seed([](store::SQLiteStore& s) {
    domain::Run run = store::testing::MakeRun("run-done", "conv-1", "p1", "turn-done", domain::kRunCompleted, At(10));
    run.StartedAt = At(11);
    run.FinishedAt = At(12);
    return bool(s.CreateRun({}, run));
  });
  const std::filesystem::path mark = std::filesystem::path(StateDB()).parent_path() / "clean-shutdown";

  {
    auto [child, health] = StartServing(Offline());
    ASSERT_TRUE(health.has_value()) << child.Output();
    EXPECT_TRUE(TurnReaches("turn-done", "completed")) << TurnStatus("turn-done") << "\n" << child.Output();
    EXPECT_EQ(Sql("SELECT json_extract(t.value_json, '$.finishedAt') = json_extract(r.value_json, '$.finishedAt') "
                  "FROM conversation_turns t, runs r WHERE t.id = 'turn-done' AND r.id = 'run-done';"),
              "1");
    EXPECT_FALSE(std::filesystem::exists(mark)) << "no mark while the program runs";
    child.Signal(SIGTERM);
    ASSERT_EQ(child.Wait(10s), 0) << child.Output();
  }
  ASSERT_TRUE(std::filesystem::exists(mark));
  EXPECT_EQ(std::filesystem::status(mark).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  EXPECT_FALSE(std::filesystem::exists(mark)) << "taken by the start";
  child.Signal(SIGKILL);
  EXPECT_EQ(child.Wait(10s), 128 + SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(mark)) << "a killed process leaves none";
}

TEST_F(RunRecoveryProgram, TerminationDuringAStreamingRunEndsTheProgramPromptly) {
  // No message is posted: the start-up recovery is what starts the agent's queue.
  SeedTurn("turn-claimed", 10, domain::kRunRunning);
  SeedTurn("turn-a", 20, domain::kRunQueued);
  model_->Enqueue(OpenAIScript().Text("我先看").Stall());
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  ASSERT_TRUE(model_->WaitForRequests(1, 30s)) << child.Output();

  child.Signal(SIGTERM);
  // The tracked run is cancelled and awaited for at most 5 s; the bound leaves room for a slow host.
  EXPECT_EQ(child.Wait(8s), 0) << child.Output();
  EXPECT_EQ(TurnStatus("turn-a"), "cancelled") << "the engine ended its run before the program went";
}

}  // namespace
}  // namespace velmar
