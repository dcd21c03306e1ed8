/*
 * Tests turnIDForMessage and startOrGetTurnRun against the fixture's store, with its recorder
 * showing which runs were really started. Each test seeds turns of "conv-1" in the states it
 * needs, calls the functions directly and compares the answer with the store and the recorder.
 * Seeding writes to the store only, so nothing starts before startOrGetTurnRun is called and the
 * recorder's count measures that call alone.
 */
#include "internal/api/conversations/turn_run_start.h"

#include <gtest/gtest.h>

#include "internal/gateway/gateway_test_util.h"

namespace velmar::api::conversations {
namespace {

using gateway::testing::At;

class TurnRunStartTest : public gateway::testing::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    gateway_ = std::make_unique<gateway::Service>(Deps());
  }

  // A turn of agent with its trigger message "msg-" + id, created at At(seconds).
  void SeedTurn(const std::string& id, const std::string& agent, int seconds,
                std::string_view status = domain::kRunQueued) {
    // A failed ASSERT leaves only SeedTurn: the failure is recorded, but the calling test goes on.
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, store::testing::MakeTurn(id, "conv-1", agent, At(seconds), status), Message("msg-" + id, agent, At(seconds))));
  }

  std::unique_ptr<gateway::Service> gateway_;
};

TEST_F(TurnRunStartTest, TurnIDForMessageNeedsAMessageWithATurn) {
  SeedTurn("turn-a", "a1", 1);
  // Stored without a turn, to tell "the message exists" from "the message has a turn".
  ASSERT_TRUE(store_->AddMessage(ctx_, Message("loose", "a1")));

  auto found = turnIDForMessage(ctx_, *store_, "conv-1", "msg-turn-a");
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(*found, "turn-a");
  // A message without a turn, an unknown id, and a real message asked for under another
  // conversation all give the same error, so a caller can't tell them apart.
  const std::pair<const char*, const char*> unknown[] = {
      {"conv-1", "loose"}, {"conv-1", "no-such-message"}, {"conv-other", "msg-turn-a"}};
  for (const auto& [conversation_id, message_id] : unknown) {
    auto missing = turnIDForMessage(ctx_, *store_, conversation_id, message_id);
    ASSERT_FALSE(missing) << conversation_id << " " << message_id;
    EXPECT_TRUE(base::Is(missing.error(), ErrMessageHasNoTurn));
    EXPECT_EQ(missing.error().Text(), "消息未关联会话轮次");
  }
}

TEST_F(TurnRunStartTest, AnIdleAgentsQueuedTurnStartsWithTheGivenSettings) {
  SeedTurn("turn-a", "a1", 1);
  auto run = startOrGetTurnRun(ctx_, *store_, *store_, *gateway_, "turn-a", "high", "default");
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_FALSE(run->ID.empty());
  EXPECT_EQ(run->TurnID, "turn-a");
  EXPECT_EQ(run->Status, domain::kRunQueued);
  // The run was handed over for execution under the returned id, although its status still reads
  // queued.
  ASSERT_EQ(recorder_.Count(), 1u);
  EXPECT_EQ(recorder_.Starts()[0].run_id, run->ID);
  auto turn = store_->GetConversationTurn(ctx_, "turn-a");
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->ReasoningEffort, "high");
  EXPECT_EQ(turn->ToolPermissionMode, "default");

  // Asking again gives the same run, and starts nothing.
  auto again = startOrGetTurnRun(ctx_, *store_, *store_, *gateway_, "turn-a", "", "");
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(again->ID, run->ID);
  EXPECT_EQ(recorder_.Count(), 1u);
}

TEST_F(TurnRunStartTest, ATurnThatMustWaitGetsAnUnstoredQueuedRun) {
  // a1 is busy with turn-busy; a2's older queued turn goes before turn-late.
  SeedTurn("turn-busy", "a1", 1, domain::kRunRunning);
  SeedTurn("turn-a", "a1", 2);
  SeedTurn("turn-older", "a2", 3);
  SeedTurn("turn-late", "a2", 4);
  // Asking for turn-a starts nothing, as a1 is busy. Asking for turn-late starts turn-older, since
  // At(3) comes before At(4), and turn-late itself keeps waiting.
  for (const char* turn_id : {"turn-a", "turn-late"}) {
    SCOPED_TRACE(turn_id);
    auto turn = store_->GetConversationTurn(ctx_, turn_id);
    ASSERT_TRUE(turn);
    auto run = startOrGetTurnRun(ctx_, *store_, *store_, *gateway_, turn_id, "", "");
    ASSERT_TRUE(run) << run.error().Text();
    // The whole struct is compared, so fields not named here must hold their defaults. The empty
    // ID is what marks the run as not stored.
    EXPECT_EQ(*run, (domain::Run{.ConversationID = "conv-1",
                                 .AgentID = turn->AgentID,
                                 .TurnID = turn_id,
                                 .Status = "queued",
                                 .CreatedAt = turn->CreatedAt}));
  }
  ASSERT_EQ(recorder_.Count(), 1u) << "only a2's older turn started";
  EXPECT_EQ(recorder_.Starts()[0].input.TurnID, "turn-older");
}

TEST_F(TurnRunStartTest, FinishedTurnsWithoutARunAndUnknownTurnsFail) {
  // Completed, yet no run was ever made for it: there is neither a run to return nor a turn to
  // start.
  SeedTurn("turn-done", "a1", 1, domain::kRunCompleted);
  auto done = startOrGetTurnRun(ctx_, *store_, *store_, *gateway_, "turn-done", "", "");
  ASSERT_FALSE(done);
  EXPECT_TRUE(base::Is(done.error(), ErrTurnNotStartable));
  EXPECT_EQ(done.error().Text(), "会话轮次当前不可启动");
  EXPECT_EQ(done.error().Kind(), base::ErrorKind::kInvalidArgument) << "a bad request, not a conflict";

  auto unknown = startOrGetTurnRun(ctx_, *store_, *store_, *gateway_, "turn-none", "", "");
  ASSERT_FALSE(unknown);
  // The store's error stays recognisable by base::Is, while its kind is replaced.
  EXPECT_TRUE(base::Is(unknown.error(), store::ErrNotFound));
  EXPECT_EQ(unknown.error().Kind(), base::ErrorKind::kInvalidArgument)
      << "a bad request, not a missing resource";
  EXPECT_EQ(recorder_.Count(), 0u);
}

}  // namespace
}  // namespace velmar::api::conversations
