// The rewrite of an interrupted chat turn and the system's own turns, on a real state.db: what is
// replaced, what is refused (with the database unchanged), and how the busy check keeps one agent
// to one piece of work.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <latch>
#include <thread>

#include "internal/base/json.h"
#include "internal/domain/id.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/gateway/service.h"

namespace velmar::gateway {
namespace {

using testing::At;

const std::vector<domain::ContentBlock> kOriginal{{.Type = "text", .Text = "原来的话"}};
const std::vector<domain::ContentBlock> kEdited{{.Type = "text", .Text = "edited"}};

// Drives a Service and then reads or edits the rows behind it through store_ and Sql, which lets a
// test build states that a plain delivery would not leave, such as a cancelled turn whose run is
// still unfinished.
class TurnRewriteTest : public testing::GatewayTest {
 protected:
  // A chat message to agent_id whose run the chairman cancelled; its turn ID.
  domain::ID CancelledChatTurn(Service& service, std::string_view agent_id = "a1") {
    auto sent = service.DeliverUserMessage(ctx_, "conv-1", agent_id, "high", kOriginal, "default");
    // The streamed text is evaluated only when the check fails, so error() is not touched on a
    // successful result.
    EXPECT_TRUE(sent) << sent.error().Text();
    if (!sent) return "";
    // A delivery that had to queue behind other work returns an empty RunID, and then there is no
    // run to finish.
    if (!sent->RunID.empty()) FinishRun(sent->RunID, domain::kRunCancelled);
    return sent->TurnID;
  }

  // Reads the whole turn, lets edit change it and writes it back, so fields that edit leaves alone
  // keep their values. A failed ASSERT here ends only this helper; the calling test goes on.
  void SetTurn(const domain::ID& turn_id, const std::function<void(domain::ConversationTurn&)>& edit) {
    auto turn = store_->GetConversationTurn(ctx_, turn_id);
    ASSERT_TRUE(turn) << turn.error().Text();
    edit(*turn);
    ASSERT_TRUE(store_->UpdateConversationTurn(ctx_, *turn));
  }

  // Changes the run alone. The turn keeps its own status, so the two can be made to disagree on
  // purpose.
  void SetRunStatus(const domain::ID& run_id, std::string_view status) {
    auto run = store_->GetRun(ctx_, run_id);
    ASSERT_TRUE(run) << run.error().Text();
    run->Status = std::string(status);
    ASSERT_TRUE(store_->UpdateRun(ctx_, *run));
  }

  // Runs are found by the turn ID inside their JSON value, the same link rewriteTurn follows when
  // it looks for unfinished runs.
  std::string RunOfTurn(const domain::ID& turn_id) {
    return Sql("SELECT id FROM runs WHERE json_extract(value_json, '$.turnId') = '" + turn_id + "';");
  }

  // Every row a rewrite or a system turn could touch.
  std::string Dump() {
    // The fixed ordering makes two dumps comparable as plain strings: equal text before and after
    // a call means these rows did not change.
    return Sql("SELECT id, value_json FROM messages ORDER BY id; SELECT id, value_json FROM conversation_turns ORDER BY id;"
               "SELECT id, value_json FROM runs ORDER BY id; SELECT id FROM events ORDER BY id;"
               "SELECT * FROM conversation_items ORDER BY 1;");
  }

  // The work a self-review of agent_id stores.
  static SystemActionWork Work(std::string_view agent_id) {
    // Fresh IDs on each call let several pieces of work be stored side by side. The turn names
    // this message both as its trigger and as its source.
    const domain::ID message_id = domain::NewID("msg");
    // Run stays unset, so startSystemActionTurn stores the turn and message and goes straight to
    // the start callback.
    SystemActionWork work;
    work.Message = {.ID = message_id,
                    .ConversationID = "conv-1",
                    .AgentID = std::string(agent_id),
                    .Role = "system",
                    .Content = {{.Type = "text", .Text = "<system message> 用户启动了会话自审。"}},
                    .ContextOnly = true,
                    .CreatedAt = At(50)};
    // The turn is "running" from the moment it is stored. That alone makes the agent busy for the
    // next request, since there is no run to show it.
    work.Turn = {.ID = domain::NewID("turn"),
                 .ConversationID = "conv-1",
                 .AgentID = std::string(agent_id),
                 .TriggerMessageID = message_id,
                 .Source = {.Kind = "system_action", .Channel = "self_review", .SourceMessageID = message_id},
                 .Status = "running",
                 .CreatedAt = At(50),
                 .StartedAt = At(50)};
    return work;
  }
};

// Follows one rewrite through all it touches: the old message, turn, run and event go, the
// settings and sender carry over, and the new turn starts at once because the agent is idle.
TEST_F(TurnRewriteTest, ACancelledChatTurnIsReplacedAndTheNewTurnStarts) {
  Service service(Deps());
  const domain::ID old_turn = CancelledChatTurn(service);
  const std::string old_run = RunOfTurn(old_turn);
  // Read now, because the rewrite deletes the turn that holds this ID.
  const std::string old_message = Json("conversation_turns", "$.triggerMessageId", Is(old_turn));
  // The delivery above passed no sender, so one is written into the old turn to show that
  // rewriteTurn copies both fields.
  SetTurn(old_turn, [](domain::ConversationTurn& t) {
    t.Source.SenderName = "董事长";
    t.Source.SenderAppearance = "chairman-2";
  });
  // Gives the old run an event, so that the later count of zero shows a deletion and not a table
  // that was empty all along.
  ASSERT_TRUE(store_->AppendEvent(ctx_, {.ID = "evt-old", .Type = "assistant.delta", .RunID = old_run,
                                         .ConversationID = "conv-1", .CreatedAt = At(20)}));
  (void)LiveEvents();

  const std::vector<domain::PluginMention> mentions{{.Kind = "plugin", .PluginID = "p1", .PluginName = "P"}};
  auto rewritten = service.RewriteTurn(ctx_, "conv-1", old_turn, kEdited, mentions);
  ASSERT_TRUE(rewritten) << rewritten.error().Text();

  // FullMatch covers the whole string, so a longer ID that merely contains this pattern fails.
  EXPECT_TRUE(RE2::FullMatch(rewritten->TurnID, "turn-[0-9a-f]{24}")) << rewritten->TurnID;
  EXPECT_EQ(rewritten->Message.TurnID, rewritten->TurnID);
  EXPECT_EQ(rewritten->Message.AgentID, "a1");
  EXPECT_EQ(rewritten->Message.Role, "user");
  EXPECT_EQ(rewritten->Message.Content, kEdited);
  EXPECT_EQ(rewritten->Message.PluginMentions, mentions);
  EXPECT_FALSE(rewritten->RunID.empty());

  EXPECT_EQ(Count("messages", Is(old_message)), 0);
  EXPECT_EQ(Count("conversation_turns", Is(old_turn)), 0);
  EXPECT_EQ(Count("runs", Is(old_run)), 0);
  EXPECT_EQ(Count("events"), 0);
  // One query checks three values. "high" and "default" come from the old delivery, while
  // sourceMessageId must name the new message. In SQLite a NULL operand makes the whole || chain
  // NULL, so a missing field cannot go unnoticed.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.reasoningEffort') || '|' || "
                "json_extract(value_json, '$.toolPermissionMode') || '|' || json_extract(value_json, '$.source') "
                "FROM conversation_turns WHERE " + Is(rewritten->TurnID) + ";"),
            "high|default|{\"kind\":\"human\",\"channel\":\"chat\",\"sourceMessageId\":\"" + rewritten->Message.ID +
                "\",\"senderName\":\"董事长\",\"senderAppearance\":\"chairman-2\"}");
  EXPECT_EQ(RunOfTurn(rewritten->TurnID), rewritten->RunID);
  // Start 0 belongs to the original delivery and start 1 to the rewritten turn.
  ASSERT_EQ(recorder_.Count(), 2u);
  EXPECT_EQ(recorder_.Starts()[1].input.TurnID, rewritten->TurnID);

  // What the first delivery published was taken off before the rewrite, which leaves the rewrite's
  // own announcement.
  const auto live = LiveEvents();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].Type, "message.added");
  EXPECT_EQ(live[0].Payload.Get()["message"]["turnId"], rewritten->TurnID);
  EXPECT_EQ(live[0].Payload.Get()["turn"]["id"], rewritten->TurnID);
}

// The second turn is cancelled while still queued and never had a run, so hasUnfinishedRun finds
// nothing against it. The first run still holds the agent, so the replacement is stored as
// "queued" and the result carries an empty RunID.
TEST_F(TurnRewriteTest, BehindAnEarlierRunningTurnTheNewTurnWaits) {
  Service service(Deps());
  auto first = service.DeliverUserMessage(ctx_, "conv-1", "a1", "", kOriginal, "");
  ASSERT_TRUE(first && !first->RunID.empty());
  auto second = service.DeliverUserMessage(ctx_, "conv-1", "a1", "", kOriginal, "");
  // An empty RunID confirms that this turn is waiting behind the first one.
  ASSERT_TRUE(second && second->RunID.empty());
  SetTurn(second->TurnID, [](domain::ConversationTurn& t) { t.Status = "cancelled"; });

  auto rewritten = service.RewriteTurn(ctx_, "conv-1", second->TurnID, kEdited, {});
  ASSERT_TRUE(rewritten) << rewritten.error().Text();
  EXPECT_TRUE(rewritten->RunID.empty());
  EXPECT_EQ(Json("conversation_turns", "$.status", Is(rewritten->TurnID)), "queued");
  // The one start is the first turn's; the rewrite added none.
  EXPECT_EQ(recorder_.Count(), 1u);
}

// Each case arranges a state, asks for a rewrite that must be refused with a given error, and
// compares the rows, the run starts and the live events with those from just before the call.
TEST_F(TurnRewriteTest, RefusalsChangeNothing) {
  // conv-2 really exists, so the "turn of another conversation" case gets past GetConversation and
  // is refused by the comparison of the turn's ConversationID. The conv-9 case covers a
  // conversation that is not there.
  domain::Conversation other = store::testing::MakeConversation("conv-2");
  other.Participants = {{.ID = "a1", .Type = "001", .Name = "Lead"}};
  ASSERT_TRUE(store_->CreateConversation(ctx_, other));

  struct Case {
    std::string name;
    // Prepares the state and gives the (conversation, turn) to rewrite.
    std::function<std::pair<std::string, std::string>(Service&)> arrange;
    const base::Error* want;
  };
  // Builds an arrange step that puts the cancelled turn's run back to an unfinished status. The
  // inner lambda owns a copy of status because it runs after this one has returned.
  const auto cancelledWithRun = [this](std::string_view status) {
    return [this, status = std::string(status)](Service& s) {
      const domain::ID turn = CancelledChatTurn(s);
      SetRunStatus(RunOfTurn(turn), status);
      return std::pair<std::string, std::string>("conv-1", turn);
    };
  };
  const std::vector<Case> cases = {
      {"completed turn",
       [this](Service& s) {
         auto sent = s.DeliverUserMessage(ctx_, "conv-1", "a1", "", kOriginal, "");
         FinishRun(sent->RunID);
         return std::pair<std::string, std::string>("conv-1", sent->TurnID);
       },
       &store::ErrTurnNotCancelled},
      {"cancelled board turn",
       [this](Service& s) {
         // The delivery returns a run ID, not a turn ID. The query needs no WHERE because conv-1
         // has just been recreated and this is the only turn in the table.
         auto run = s.DeliverBoardMessageToAgent(ctx_, "conv-1", "a1", "任务更新");
         FinishRun(*run, domain::kRunCancelled);
         return std::pair<std::string, std::string>("conv-1", Sql("SELECT id FROM conversation_turns;"));
       },
       &store::ErrTurnNotHuman},
      {"a later turn of the agent",
       [this](Service& s) {
         // The earlier of two cancelled turns is the one returned; the second delivery to the same
         // agent makes it no longer the latest.
         const domain::ID turn = CancelledChatTurn(s);
         (void)CancelledChatTurn(s);
         return std::pair<std::string, std::string>("conv-1", turn);
       },
       &store::ErrTurnNotLatest},
      {"run queued", cancelledWithRun("queued"), &ErrTurnHasActiveRun},
      {"run running", cancelledWithRun("running"), &ErrTurnHasActiveRun},
      {"run waiting_permission", cancelledWithRun("waiting_permission"), &ErrTurnHasActiveRun},
      {"run cancelling", cancelledWithRun("cancelling"), &ErrTurnHasActiveRun},
      {"unknown turn",
       [](Service&) { return std::pair<std::string, std::string>("conv-1", "turn-nope"); },
       &store::ErrNotFound},
      {"turn of another conversation",
       [this](Service& s) { return std::pair<std::string, std::string>("conv-2", CancelledChatTurn(s)); },
       &store::ErrNotFound},
      {"unknown conversation",
       [this](Service& s) { return std::pair<std::string, std::string>("conv-9", CancelledChatTurn(s)); },
       &store::ErrNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recreating conv-1 clears what the previous case left there. conv-2 stays in place for all
    // cases.
    ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-1"));
    ASSERT_TRUE(store_->CreateConversation(ctx_, conversation_));
    Service service(Deps());
    const auto [conversation_id, turn_id] = c.arrange(service);
    // Taken after arrange, so the comparison measures the rewrite alone.
    const std::string before = Dump();
    // The recorder is shared by all cases and its count keeps growing, hence a comparison with the
    // value from before the call.
    const size_t starts = recorder_.Count();
    (void)LiveEvents();

    auto rewritten = service.RewriteTurn(ctx_, conversation_id, turn_id, kEdited, {});
    ASSERT_FALSE(rewritten);
    EXPECT_TRUE(base::Is(rewritten.error(), *c.want)) << rewritten.error().Text();
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(recorder_.Count(), starts);
    EXPECT_TRUE(LiveEvents().empty());
  }
}

// A cancelled run's status is stored a moment before its task writes its last event: the rewrite
// waits for the task, so that event is deleted with the others rather than left behind.
TEST_F(TurnRewriteTest, TheTaskOfTheCancelledRunEndsFirst) {
  // The stub stands for the task of the ending run: it writes one last event while the rewrite
  // waits, then reports that the task is over. Had the events been deleted before the wait,
  // evt-last would remain and the count would be 1.
  ServiceDeps deps = Deps();
  std::vector<domain::ID> waited;
  deps.RunEnded = [&](const base::Context&, const domain::ID& run_id) {
    waited.push_back(run_id);
    return store_->AppendEvent(ctx_, {.ID = "evt-last", .Type = "run.cancelled", .RunID = run_id,
                                      .ConversationID = "conv-1", .CreatedAt = At(30)})
        .has_value();
  };
  Service service(deps);
  const domain::ID turn = CancelledChatTurn(service);
  const std::string old_run = RunOfTurn(turn);
  auto rewritten = service.RewriteTurn(ctx_, "conv-1", turn, kEdited, {});
  ASSERT_TRUE(rewritten) << rewritten.error().Text();
  // One entry shows that the run was asked about once, and by its own ID.
  EXPECT_EQ(waited, std::vector<domain::ID>{old_run});
  EXPECT_EQ(Count("events"), 0);

  // A task that does not end in time leaves the turn as it was.
  FinishRun(rewritten->RunID);
  // Finishing the rewritten run has freed the agent, so this delivery gets a run of its own. A
  // merely queued turn would have no run to wait for.
  const domain::ID next = CancelledChatTurn(service);
  // False makes awaitEndedRunTasks fail with ErrTurnHasActiveRun, before rewriteTurn takes the
  // delivery lock or writes anything.
  deps.RunEnded = [](const base::Context&, const domain::ID&) { return false; };
  Service waiting(deps);
  const std::string before = Dump();
  auto refused = waiting.RewriteTurn(ctx_, "conv-1", next, kEdited, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), ErrTurnHasActiveRun)) << refused.error().Text();
  EXPECT_EQ(Dump(), before);
}

// The check for a way to run comes before any change: otherwise the old turn would be gone with
// nothing able to start its replacement. A first service that can run is needed to produce the
// cancelled turn.
TEST_F(TurnRewriteTest, WithoutAWayToRunNothingIsRewritten) {
  Service with_runs(Deps());
  const domain::ID turn = CancelledChatTurn(with_runs);
  ServiceDeps deps = Deps();
  deps.StartRun = nullptr;
  Service service(deps);
  auto rewritten = service.RewriteTurn(ctx_, "conv-1", turn, kEdited, {});
  ASSERT_FALSE(rewritten);
  EXPECT_TRUE(base::Is(rewritten.error(), ErrMissingAgentRuntime));
  EXPECT_EQ(Count("conversation_turns", Is(turn)), 1);
}

using SystemActionTurnTest = TurnRewriteTest;

// Covers both halves of agentWorkingLocked: an active run, and an unfinished turn that has no run.
// Work of a1 must not block a2, because both lookups are made for one agent.
TEST_F(SystemActionTurnTest, AWorkingAgentIsRefusedAndAnotherParticipantIsNot) {
  struct Case {
    std::string name;
    std::string run_status;   // of a chat turn's run of a1; empty: none
    std::string turn_status;  // of that turn, or of a runless turn when run_status is empty
    std::string agent;        // whose work is asked for
    bool busy;
  };
  const std::vector<Case> cases = {
      {"idle", "", "", "a1", false},
      {"run queued", "queued", "running", "a1", true},
      {"run running", "running", "running", "a1", true},
      {"run waiting_permission", "waiting_permission", "waiting_permission", "a1", true},
      {"run cancelling", "cancelling", "cancelling", "a1", true},
      {"turn running without run", "", "running", "a1", true},
      {"turn waiting_permission without run", "", "waiting_permission", "a1", true},
      {"turn cancelling without run", "", "cancelling", "a1", true},
      {"finished run", "completed", "completed", "a1", false},
      {"another participant's run", "running", "running", "a2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-1"));
    ASSERT_TRUE(store_->CreateConversation(ctx_, conversation_));
    Service service(Deps());
    // A real delivery creates the pair, then both statuses are overwritten. With "completed" in
    // both, the agent counts as idle again.
    if (!c.run_status.empty()) {
      auto sent = service.DeliverUserMessage(ctx_, "conv-1", "a1", "", kOriginal, "");
      SetRunStatus(sent->RunID, c.run_status);
      SetTurn(sent->TurnID, [&](domain::ConversationTurn& t) { t.Status = c.turn_status; });
    } else if (!c.turn_status.empty()) {
      // Stored directly, with no run behind it, so only the turn's status can make the agent busy.
      SystemActionWork earlier = Work("a1");
      earlier.Turn.Status = c.turn_status;
      ASSERT_TRUE(store_->CreateConversationTurnWithMessage(ctx_, earlier.Turn, earlier.Message));
    }
    const std::string before = Dump();
    int starts = 0;
    const SystemActionWork work = Work(c.agent);
    // The callback counts its calls, and its return value becomes the value of the result.
    auto started = service.StartSystemActionTurn(ctx_, work, [&] {
      ++starts;
      return true;
    });
    if (c.busy) {
      ASSERT_FALSE(started);
      EXPECT_TRUE(base::Is(started.error(), ErrAgentBusy)) << started.error().Text();
      // The refusal comes before the turn and message are stored, so not even a failed turn is
      // left behind.
      EXPECT_EQ(Dump(), before);
      EXPECT_EQ(starts, 0);
    } else {
      ASSERT_TRUE(started) << started.error().Text();
      EXPECT_TRUE(*started);
      EXPECT_EQ(starts, 1);
      EXPECT_EQ(Json("conversation_turns", "$.status", Is(work.Turn.ID)), "running");
      // SQLite's json_extract returns JSON true as the integer 1.
      EXPECT_EQ(Json("messages", "$.contextOnly", Is(work.Message.ID)), "1");
    }
  }
}

// The busy check and the storing of the turn happen under one delivery lock. Whichever request
// gets it first stores a "running" turn, and the other seven find that turn and are refused: 1 + 7
// = 8.
TEST_F(SystemActionTurnTest, TwoRequestsAtOnceStartOneJob) {
  Service service(Deps());
  constexpr int kRequests = 8;
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
  // Holds each thread until the eighth has arrived, so that the requests really compete.
  std::latch go(kRequests);
  std::vector<std::thread> requests;
  for (int i = 0; i < kRequests; ++i) {
    requests.emplace_back([&] {
      go.arrive_and_wait();
      auto result = service.StartSystemActionTurn(ctx_, Work("a1"), [] { return true; });
      if (result) {
        // An error other than ErrAgentBusy is counted in neither total, so refused would fall
        // short of 7 and the test would fail.
        ++started;
      } else if (base::Is(result.error(), ErrAgentBusy)) {
        ++refused;
      }
    });
  }
  // The threads use the counters and the latch by reference, so they must end before the totals
  // are read and the locals go away.
  for (std::thread& t : requests) t.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(refused.load(), kRequests - 1);
  EXPECT_EQ(Count("conversation_turns"), 1);
}

// The run is created after the turn and message are stored, so a failure there has to close the
// turn, or it would keep the agent busy. The start callback must not be reached.
TEST_F(SystemActionTurnTest, ARunThatCannotBeStoredLeavesTheTurnFailed) {
  Service service(Deps());
  // A finished run of another agent already holds the ID.
  ASSERT_TRUE(store_->CreateRun(ctx_, {.ID = "run-taken", .ConversationID = "conv-1", .AgentID = "a2",
                                       .Status = "completed", .CreatedAt = At(1)}));
  SystemActionWork work = Work("a1");
  // The ID is already taken, which makes CreateRun fail while the turn itself can still be stored.
  work.Run = domain::Run{.ID = "run-taken", .ConversationID = "conv-1", .AgentID = "a1", .TurnID = work.Turn.ID,
                         .Status = "queued", .CreatedAt = At(50)};
  bool called = false;
  // The assignment both records the call and yields the true that the callback returns.
  auto started = service.StartSystemActionTurn(ctx_, work, [&] { return called = true; });
  ASSERT_FALSE(started);
  EXPECT_FALSE(called);
  EXPECT_EQ(Json("conversation_turns", "$.status", Is(work.Turn.ID)), "failed");
  EXPECT_NE(Json("conversation_turns", "$.error", Is(work.Turn.ID)), "");

  // The failed turn no longer holds the agent.
  auto next = service.StartSystemActionTurn(ctx_, Work("a1"), [] { return true; });
  EXPECT_TRUE(next) << next.error().Text();
}

}  // namespace
}  // namespace velmar::gateway
