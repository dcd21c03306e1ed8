/*
 * Exercises the store's runs, events and conversation stream against a real SQLite database. A
 * test writes through store_ and then checks the result twice where it matters: through the
 * store's own getters, which return whole records, and through the SQLite command line, which
 * shows the columns that queries filter and sort on. Runs come first in the tests, because an
 * event is accepted for an existing run and takes its turn, agent and, if need be, conversation
 * from it. Failure cases also count rows, so that a write that fails halfway is seen to leave
 * nothing behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::At;
using testing::MakeEvent;
using testing::MakeMessage;
using testing::MakeRun;
using testing::MakeTurn;
using testing::RunSqliteCli;
using testing::StatusOf;

// Reduces records to their IDs in list order, so that one comparison checks membership, order and
// the absence of extra rows. It works for any record type with a string ID member; the tests use
// it for runs and events.
template <class T>
std::vector<std::string> IDs(const std::vector<T>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.ID);
  return ids;
}

// Gives each test the two conversations its runs hang on. CreateRun answers ErrNotFound for an
// unknown conversation, so a test that used another ID would have to create it first.
class RunStoreTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // Two conversations are needed so that tests can show that lists, turn lookups and streams of
    // one leave out the rows of the other.
    CreateConversation("conv-1");
    CreateConversation("conv-2");
  }
  // ASSERT_TRUE returns from this helper, not from the calling test: after a failed create the
  // test is marked failed but runs on, and later checks may fail as a consequence.
  void CreateRun(const domain::Run& run) {
    auto st = store_->CreateRun(ctx_, run);
    ASSERT_TRUE(st) << st.error().Text();
  }
  // For events that are expected to be stored. Tests of a refused event call store_->AppendEvent
  // themselves, since this helper would turn the refusal into a test failure.
  void Append(const domain::Event& event) {
    auto st = store_->AppendEvent(ctx_, event);
    ASSERT_TRUE(st) << st.error().Text();
  }
};

TEST_F(RunStoreTest, CreateGetUpdate) {
  domain::Run run = MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunQueued, At(1));
  // Diagnostics has no column in the runs table, so the equality check after reading back shows
  // that the field travels in the row's JSON value.
  run.Diagnostics.Capture = "detail";
  CreateRun(run);
  EXPECT_EQ(*store_->GetRun(ctx_, "run-1"), run);
  // Reads the columns apart from the store's decoding. GetRun compares the decoded record, which
  // would not reveal a column that disagrees with it.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, conversation_id, agent_id, status, created_at FROM runs"),
            "run-1|conv-1|dev|queued|2025-03-01T00:00:01.000000000Z\n");

  run.Status = domain::kRunCancelled;
  run.Error = "上次运行因程序关闭已中断，请重新发送消息。";
  run.FinishedAt = At(9);
  // The creation time moves from second 1 to second 2, so that the query below can tell whether an
  // update rewrites the created_at column too and not just the JSON. Lists sort on that column.
  run.CreatedAt = At(2);
  ASSERT_TRUE(store_->UpdateRun(ctx_, run));
  EXPECT_EQ(*store_->GetRun(ctx_, "run-1"), run);
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT status, created_at FROM runs"),
            "cancelled|2025-03-01T00:00:02.000000000Z\n");

  // Its keys as they are, and then with another agent: the row's columns follow the record.
  run.Status = domain::kRunCompleted;
  ASSERT_TRUE(store_->UpdateRun(ctx_, run));
  run.AgentID = "qa";
  run.Status = domain::kRunFailed;
  ASSERT_TRUE(store_->UpdateRun(ctx_, run));
  EXPECT_EQ(*store_->GetRun(ctx_, "run-1"), run);
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT agent_id, status, created_at FROM runs"),
            "qa|failed|2025-03-01T00:00:02.000000000Z\n");

  // The run's conversation exists and its ID is already stored, so the primary key is what refuses
  // this second create. It surfaces as a constraint error, not as ErrNotFound.
  auto dup = store_->CreateRun(ctx_, run);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(isSQLiteConstraintError(dup)) << dup.error().Text();

  // Both calls run before the loop body starts. An update of an unknown ID has to report
  // ErrNotFound like the read does; it must not insert the run.
  for (const base::Status& st :
       {StatusOf(store_->GetRun(ctx_, "run-x")),
        store_->UpdateRun(ctx_, MakeRun("run-x", "conv-1", "dev", "", "running", At(1)))}) {
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
  }
}

TEST_F(RunStoreTest, FindTurnRunIsTheTurnsFirstRunFoundByTheTurnIndex) {
  // run-b and run-a share a creation time: ID order decides; run-c is later; run-x is another
  // turn's, created first.
  CreateRun(MakeRun("run-x", "conv-1", "dev", "turn-2", domain::kRunCompleted, At(1)));
  CreateRun(MakeRun("run-c", "conv-1", "dev", "turn-1", domain::kRunCompleted, At(3)));
  // Stored before run-a with the same creation time, so that insertion order would give run-b and
  // the ID tie-break gives run-a. The even later run-c is stored first of the three, which rules
  // out insertion order altogether.
  CreateRun(MakeRun("run-b", "conv-1", "dev", "turn-1", domain::kRunCompleted, At(2)));
  CreateRun(MakeRun("run-a", "conv-1", "dev", "turn-1", domain::kRunCompleted, At(2)));
  CreateRun(MakeRun("run-other", "conv-2", "dev", "turn-1", domain::kRunCompleted, At(0)));
  // An empty want stands for a lookup that succeeds and finds no run, which is the answer both for
  // an unknown turn and for an unknown conversation. The turn-1 of conv-2 shows that a turn ID is
  // looked up within its conversation: its run is created at second 0, yet it does not win for
  // conv-1.
  struct Case {
    std::string conversation, turn;
    std::optional<std::string> want;
  } cases[] = {{"conv-1", "turn-1", "run-a"},
               {"conv-1", "turn-2", "run-x"},
               {"conv-2", "turn-1", "run-other"},
               {"conv-1", "turn-none", std::nullopt},
               {"conv-none", "turn-1", std::nullopt}};
  for (const Case& c : cases) {
    // The result has two layers: the outer one tells whether the query worked, the inner optional
    // whether the turn has a run. The outer one is asserted before the inner one is opened.
    auto found = store_->FindTurnRun(ctx_, c.conversation, c.turn);
    ASSERT_TRUE(found) << found.error().Text();
    EXPECT_EQ(found->has_value() ? std::optional((*found)->ID) : std::nullopt, c.want) << c.conversation << c.turn;
  }

  // The plan reads the turn's runs by the turn index, not the conversation's runs in order.
  std::string lookup;
  // Captures the statement the store really runs, so that the plan is checked for that text and
  // not for a copy of it kept in the test. The prefix picks the lookup out of whatever else is
  // traced.
  store_->SetStatementTrace([&lookup](std::string_view sql) {
    if (sql.starts_with("SELECT value_json FROM runs WHERE conversation_id = ? AND")) lookup = std::string(sql);
  });
  ASSERT_TRUE(store_->FindTurnRun(ctx_, "conv-1", "turn-1"));
  // The callback holds a reference to the local string lookup, so it is taken off the store before
  // that string goes out of scope.
  store_->SetStatementTrace(nullptr);
  // If the query's opening words change, nothing is captured; the test then stops here instead of
  // asking for the plan of an empty statement.
  ASSERT_FALSE(lookup.empty());
  const std::string plan = RunSqliteCli(db_path(), "EXPLAIN QUERY PLAN " + lookup + ";");
  // The index is built on an expression for the turn ID. SQLite uses such an index when the query
  // spells the same expression, so a change to one side alone would show up here as a different
  // plan.
  EXPECT_NE(plan.find("USING INDEX idx_runs_conversation_turn"), std::string::npos) << plan;
}

TEST_F(RunStoreTest, CreateRunForAMissingConversationWritesNothing) {
  // The fixture creates conv-1 and conv-2, so conv-9 is unknown. The run itself has a fresh ID,
  // which leaves the conversation as the cause of the refusal.
  auto st = store_->CreateRun(ctx_, MakeRun("run-1", "conv-9", "dev", "", domain::kRunQueued, At(1)));
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
  EXPECT_EQ(CountRows("runs"), 0);
}

// The rows are stored in an order that differs from the expected lists, and run-c and run-b share
// second 3 with the larger ID stored first, so neither insertion order nor time alone would pass.
TEST_F(RunStoreTest, ListsByConversationAndActiveRunsInCreationOrder) {
  struct Row {
    const char* id;
    const char* conv;
    std::string_view status;
    base::Time created;
  } rows[] = {
      {"run-e", "conv-1", domain::kRunCompleted, At(1)},
      {"run-d", "conv-2", domain::kRunRunning, At(2)},
      {"run-c", "conv-1", domain::kRunQueued, At(3)},
      {"run-b", "conv-1", domain::kRunWaitingPermission, At(3)},
      {"run-a", "conv-2", domain::kRunCancelling, At(4)},
      {"run-f", "conv-1", domain::kRunFailed, At(5)},
      {"run-g", "conv-2", domain::kRunCancelled, At(0)},
  };
  for (const auto& r : rows) CreateRun(MakeRun(r.id, r.conv, "dev", "", r.status, r.created));

  auto conv1 = store_->ListRunsByConversation(ctx_, "conv-1");
  ASSERT_TRUE(conv1) << conv1.error().Text();
  // Finished runs belong to this list as well. By time it is run-e (1), then run-b and run-c (both
  // 3, by ID), then run-f (5).
  EXPECT_EQ(IDs(*conv1), (std::vector<std::string>{"run-e", "run-b", "run-c", "run-f"}));

  auto active = store_->ListActiveRuns(ctx_);
  ASSERT_TRUE(active) << active.error().Text();
  // Queued, running, waiting for permission and cancelling count as active; completed, failed and
  // cancelled do not. That drops run-e, run-f and run-g and leaves seconds 2, 3, 3 and 4, across
  // both conversations.
  EXPECT_EQ(IDs(*active), (std::vector<std::string>{"run-d", "run-b", "run-c", "run-a"}));

  // The status column follows updates: a run that ends leaves the list.
  domain::Run ended = *store_->GetRun(ctx_, "run-d");
  ended.Status = domain::kRunCompleted;
  ASSERT_TRUE(store_->UpdateRun(ctx_, ended));
  EXPECT_EQ(IDs(*store_->ListActiveRuns(ctx_)), (std::vector<std::string>{"run-b", "run-c", "run-a"}));
}

TEST_F(RunStoreTest, EventOfARunWithATurnGetsAStreamEntry) {
  CreateRun(MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunRunning, At(1)));
  // The extra 500 are nanoseconds. They must survive in the created_at text of both rows, since
  // events are sorted by that column.
  const domain::Event event = MakeEvent("evt-1", "run-1", "conv-1", "tool.completed", At(2, 500),
                                        {{"toolCallId", "c1"}, {"isError", false}});
  Append(event);

  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, run_id, conversation_id, type, created_at FROM events"),
            "evt-1|run-1|conv-1|tool.completed|2025-03-01T00:00:02.000000500Z\n");
  // The entry's ID is the event's ID behind "item-", so evt-1 becomes item-evt-1. The event names
  // no turn; turn-1 comes from its run.
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT id, conversation_id, turn_id, run_id, kind, created_at FROM "
                         "conversation_items"),
            "item-evt-1|conv-1|turn-1|run-1|event|2025-03-01T00:00:02.000000500Z\n");
  auto item = base::FromJsonText<domain::ConversationItem>(
      RunSqliteCli(db_path(), "SELECT value_json FROM conversation_items"));
  ASSERT_TRUE(item) << item.error().Text();
  // The agent is filled in from the run too, while the event is embedded unchanged, as the
  // comparison two lines on shows.
  EXPECT_EQ(item->AgentID, "dev");
  EXPECT_EQ(item->Kind, "event");
  EXPECT_EQ(item->Event, event);

  auto by_run = store_->ListRunEvents(ctx_, "run-1");
  ASSERT_TRUE(by_run) << by_run.error().Text();
  ASSERT_EQ(by_run->size(), 1u);
  EXPECT_EQ((*by_run)[0], event);
}

TEST_F(RunStoreTest, EventOfARunWithoutATurnIsOnlyInTheRunsList) {
  CreateRun(MakeRun("run-1", "conv-1", "dev", "", domain::kRunRunning, At(1)));
  Append(MakeEvent("evt-1", "run-1", "conv-1", "run.started", At(2)));
  // A stream entry is tied to a turn. Without one the event is kept in the events table and can be
  // read by run, but a replay of the conversation does not show it.
  EXPECT_EQ(CountRows("conversation_items"), 0);
  EXPECT_EQ(store_->ListRunEvents(ctx_, "run-1")->size(), 1u);
  EXPECT_TRUE(store_->ListConversationEventsAfter(ctx_, "conv-1", 0)->empty());
}

TEST_F(RunStoreTest, EventWithoutAConversationTakesItsRuns) {
  CreateRun(MakeRun("run-1", "conv-2", "dev", "turn-1", domain::kRunRunning, At(1)));
  Append(MakeEvent("evt-1", "run-1", "", "run.started", At(2)));
  // The conversation taken from the run must reach both the column and the stored JSON. With the
  // column alone filled, a decoded event would still come back without its conversation.
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT conversation_id, json_extract(value_json, '$.conversationId') FROM events"),
            "conv-2|conv-2\n");
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT conversation_id FROM conversation_items"), "conv-2\n");
  EXPECT_EQ((*store_->ListRunEvents(ctx_, "run-1"))[0].ConversationID, "conv-2");
}

TEST_F(RunStoreTest, EventOfAMissingRunIsNeverKept) {
  // With a conversation named, the missing run could go unnoticed because nothing has to be looked
  // up from it; with an empty one it is needed for the conversation. Both have to end in
  // ErrNotFound.
  for (const std::string conv : {"conv-1", ""}) {
    SCOPED_TRACE("conversation '" + conv + "'");
    auto st = store_->AppendEvent(ctx_, MakeEvent("evt-1", "run-9", conv, "run.started", At(2)));
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
    // Checked inside the loop, since both rounds use evt-1: a row left by the first would make the
    // second fail for another reason.
    EXPECT_EQ(CountRows("events"), 0);
    EXPECT_EQ(CountRows("conversation_items"), 0);
  }
}

TEST_F(RunStoreTest, DuplicateEventIDStoresNothingMore) {
  CreateRun(MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunRunning, At(1)));
  Append(MakeEvent("evt-1", "run-1", "conv-1", "run.started", At(2)));
  // The same ID with another type and time. The second event must neither replace the first nor
  // pass as a harmless repeat, and the final query finds the type still to be run.started.
  auto again = store_->AppendEvent(ctx_, MakeEvent("evt-1", "run-1", "conv-1", "run.completed", At(3)));
  ASSERT_FALSE(again);
  EXPECT_TRUE(isSQLiteConstraintError(again)) << again.error().Text();

  // An event whose entry ID is taken fails as a whole as well.
  Exec(
      "INSERT INTO conversation_items (id, conversation_id, turn_id, run_id, kind, value_json, created_at) "
      "VALUES ('item-evt-2', 'conv-1', '', '', 'message', '{}', '')");
  // The ID evt-2 is free in the events table, but its entry would be item-evt-2, which the raw
  // insert has taken. The conflict lies in the second table, so the event row must be undone with
  // it.
  auto collide = store_->AppendEvent(ctx_, MakeEvent("evt-2", "run-1", "conv-1", "run.completed", At(3)));
  ASSERT_FALSE(collide);
  EXPECT_TRUE(isSQLiteConstraintError(collide)) << collide.error().Text();

  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, type FROM events"), "evt-1|run.started\n");
  // The two entries are item-evt-1 and the raw item-evt-2; neither failed append added one.
  EXPECT_EQ(CountRows("conversation_items"), 2);
}

TEST_F(RunStoreTest, UpdateRunWithTurnCopiesTheRunOntoItsTurnOrWritesNothing) {
  domain::ConversationTurn turn = MakeTurn("turn-1", "conv-1", "dev", At(1));
  ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
      ctx_, turn, MakeMessage("msg-1", "conv-1", "dev", "user", "", At(1))));
  domain::Run run = MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunQueued, At(1));
  CreateRun(run);

  run.Status = domain::kRunFailed;
  run.StartedAt = At(2);
  run.FinishedAt = At(3);
  run.Error = "模型调用失败";
  // One call writes the run and copies its status, start, finish and error onto the turn that its
  // TurnID names. Fields of the turn that a run does not carry, such as the trigger message, are
  // kept.
  ASSERT_TRUE(store_->UpdateRunWithTurn(ctx_, run));
  EXPECT_EQ(*store_->GetRun(ctx_, "run-1"), run);
  auto stored_turn = store_->GetConversationTurn(ctx_, "turn-1");
  ASSERT_TRUE(stored_turn) << stored_turn.error().Text();
  EXPECT_EQ(stored_turn->Status, domain::kRunFailed);
  EXPECT_EQ(stored_turn->StartedAt, At(2));
  EXPECT_EQ(stored_turn->FinishedAt, At(3));
  EXPECT_EQ(stored_turn->Error, "模型调用失败");
  EXPECT_EQ(stored_turn->TriggerMessageID, "msg-1") << "the rest of the turn stays as it was";
  // The turn's status is held in a column as well as in its JSON, and the copy has to reach both.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT status FROM conversation_turns"), "failed\n");

  // The run's write comes first, and a turn that is missing undoes it.
  const domain::Run before = run;
  // The stored run keeps its ID but now points to a turn that does not exist, with a changed
  // status, so a run write that was not rolled back would show in the comparison with before.
  domain::Run orphan = run;
  orphan.TurnID = "turn-9";
  orphan.Status = domain::kRunCompleted;
  auto missing = store_->UpdateRunWithTurn(ctx_, orphan);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  EXPECT_EQ(*store_->GetRun(ctx_, "run-1"), before);

  // The opposite case: the turn exists and the run does not. The status completed would show on
  // turn-1 if the turn were written regardless; it has to stay failed.
  auto no_run = store_->UpdateRunWithTurn(
      ctx_, MakeRun("run-9", "conv-1", "dev", "turn-1", domain::kRunCompleted, At(1)));
  ASSERT_FALSE(no_run);
  EXPECT_TRUE(base::Is(no_run.error(), ErrNotFound));
  EXPECT_EQ(store_->GetConversationTurn(ctx_, "turn-1")->Status, domain::kRunFailed);
}

TEST_F(RunStoreTest, AppendEventsKeepsAllInOrderOrNone) {
  CreateRun(MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunRunning, At(1)));
  // Both events carry the same time, so the order in the tables can come from their place in the
  // batch alone. The second names no conversation and gets it from the run, as with a single
  // append.
  ASSERT_TRUE(store_->AppendEvents(ctx_, {MakeEvent("evt-1", "run-1", "conv-1", "tool.started", At(2)),
                                          MakeEvent("evt-2", "run-1", "", "tool.started", At(2))}));
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, conversation_id FROM events ORDER BY rowid"),
            "evt-1|conv-1\nevt-2|conv-1\n");
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id FROM conversation_items ORDER BY sequence"),
            "item-evt-1\nitem-evt-2\n");

  // A failing second event (a taken ID, a missing run) leaves nothing of the first.
  for (const domain::Event& second : {MakeEvent("evt-1", "run-1", "conv-1", "tool.completed", At(3)),
                                      MakeEvent("evt-4", "run-9", "conv-1", "tool.completed", At(3))}) {
    SCOPED_TRACE(second.ID + " of " + second.RunID);
    // evt-3 would be accepted by itself and comes first in the batch, so it is the one that has to
    // vanish when the second event fails.
    auto failed =
        store_->AppendEvents(ctx_, {MakeEvent("evt-3", "run-1", "conv-1", "tool.started", At(3)), second});
    ASSERT_FALSE(failed);
    // The two rows are those of the first batch. The count holds in both rounds because neither
    // round keeps evt-3, which also lets the second round use that ID again.
    EXPECT_EQ(CountRows("events"), 2);
    EXPECT_EQ(CountRows("conversation_items"), 2);
  }
  // An empty batch is a success, so callers need no check of their own before passing a list that
  // may be empty.
  EXPECT_TRUE(store_->AppendEvents(ctx_, {}));
}

TEST_F(RunStoreTest, RunEventsAreListedByCreationTimeThenIDWithoutSequence) {
  CreateRun(MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunRunning, At(1)));
  CreateRun(MakeRun("run-2", "conv-1", "dev", "turn-2", domain::kRunRunning, At(1)));
  Append(MakeEvent("evt-c", "run-1", "conv-1", "a", At(3)));
  Append(MakeEvent("evt-b", "run-1", "conv-1", "b", At(2)));
  Append(MakeEvent("evt-a", "run-1", "conv-1", "c", At(3)));
  Append(MakeEvent("evt-x", "run-2", "conv-1", "d", At(1)));
  auto events = store_->ListRunEvents(ctx_, "run-1");
  ASSERT_TRUE(events) << events.error().Text();
  // evt-b has second 2; evt-a and evt-c share second 3 and fall into ID order although evt-c was
  // stored first. The earlier evt-x belongs to run-2 and is left out.
  EXPECT_EQ(IDs(*events), (std::vector<std::string>{"evt-b", "evt-a", "evt-c"}));
  // The sequence belongs to stream entries and the events table has no such column, so events read
  // by run come back with 0 and cannot serve as a cursor.
  for (const auto& e : *events) EXPECT_EQ(e.Sequence, 0);
}

// The conversation's stream, replayed: stored events keep their IDs and types, messages come back as
// "message.added" events, and each carries its entry's sequence.
TEST_F(RunStoreTest, ConversationEventsAfterACursor) {
  CreateRun(MakeRun("run-1", "conv-1", "dev", "turn-msg-1", domain::kRunRunning, At(1)));
  domain::Message trigger = MakeMessage("msg-1", "conv-1", "dev", "user", "", At(1));
  ASSERT_TRUE(store_->CreateConversationTurnWithMessage(ctx_, MakeTurn("turn-msg-1", "conv-1", "dev", At(1)),
                                                        trigger));
  // The message was handed over without a turn, and the store gives it the new turn's ID. The
  // local copy is brought in line so that it can be compared with the replayed message below.
  trigger.TurnID = "turn-msg-1";
  Append(MakeEvent("evt-1", "run-1", "conv-1", "run.started", At(2), {{"runId", "run-1"}}));
  domain::Message reply = MakeMessage("msg-2", "conv-1", "dev", "assistant", "turn-msg-1", At(3));
  reply.RunID = "run-1";
  reply.Notice = domain::ConversationNotice{.Channel = "direct", .Title = "回复"};
  ASSERT_TRUE(store_->AddMessage(ctx_, reply));
  Append(MakeEvent("evt-2", "run-1", "conv-1", "run.completed", At(4)));
  // Another conversation's entries in between do not show.
  CreateRun(MakeRun("run-9", "conv-2", "dev", "turn-9", domain::kRunRunning, At(1)));
  Append(MakeEvent("evt-9", "run-9", "conv-2", "run.started", At(2)));
  Append(MakeEvent("evt-3", "run-1", "conv-1", "tool.started", At(5)));

  // Sequences start at 1, so a cursor of 0 asks for the whole stream.
  auto all = store_->ListConversationEventsAfter(ctx_, "conv-1", 0);
  ASSERT_TRUE(all) << all.error().Text();
  ASSERT_EQ(all->size(), 5u);
  EXPECT_EQ(IDs(*all),
            (std::vector<std::string>{"replay-item-msg-1", "evt-1", "replay-item-msg-2", "evt-2", "evt-3"}));
  // One counter serves all conversations: evt-9 of conv-2 took 5, so conv-1 goes from 4 to 6.
  // Readers must expect gaps and must not take one for a lost event.
  const std::vector<int64_t> sequences = {1, 2, 3, 4, 6};
  for (size_t i = 0; i < all->size(); ++i) EXPECT_EQ((*all)[i].Sequence, sequences[i]) << i;

  const domain::Event& added = (*all)[0];
  EXPECT_EQ(added.Type, "message.added");
  EXPECT_EQ(added.RunID, "");
  EXPECT_EQ(added.ConversationID, "conv-1");
  EXPECT_EQ(added.CreatedAt, trigger.CreatedAt);
  domain::Message carried;
  // The payload's message is turned back into JSON and decoded, so the comparison covers the full
  // message record and not just a few picked fields.
  ASSERT_TRUE(base::FromJson(base::ToOrderedJson(added.Payload.Get()["message"]), carried));
  EXPECT_EQ(carried, trigger);
  EXPECT_EQ(added.Payload.Get().size(), 1u);

  EXPECT_EQ((*all)[2].Type, "message.added") << "a notice entry replays as a message";
  EXPECT_EQ((*all)[2].RunID, "run-1");
  EXPECT_EQ((*all)[1].Type, "run.started");
  EXPECT_EQ((*all)[1].Payload, (base::AnyJson{{"runId", "run-1"}}));

  // The cursor is exclusive: after 3 come 4 and 6, that is evt-2 and evt-3. Passing the last
  // sequence seen therefore repeats nothing, and 6 gives an empty list.
  auto after = store_->ListConversationEventsAfter(ctx_, "conv-1", 3);
  ASSERT_TRUE(after) << after.error().Text();
  EXPECT_EQ(IDs(*after), (std::vector<std::string>{"evt-2", "evt-3"}));
  EXPECT_TRUE(store_->ListConversationEventsAfter(ctx_, "conv-1", 6)->empty());
}

// The stream version moves with every write of a stream entry, however it is made, and with the
// closing; reads and writes that touch no entry leave it.
TEST_F(RunStoreTest, StreamVersionMovesWithEveryEntryWrittenAndWithTheClosing) {
  CreateRun(MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunRunning, At(1)));
  CreateRun(MakeRun("run-free", "conv-1", "dev", "", domain::kRunRunning, At(1)));
  struct Step {
    const char* name;
    std::function<void()> run;
    bool moves;
  };
  // The steps build on each other and must stay in this order: the raw entry is inserted before it
  // is moved and deleted, and closing comes last because the earlier steps need an open store. The
  // raw statements bypass the store's methods, so the version has to notice changes to the table
  // itself.
  const std::vector<Step> steps = {
      {"event of a run with a turn", [&] { Append(MakeEvent("evt-1", "run-1", "conv-1", "tool.completed", At(2))); },
       true},
      {"event of a run without a turn", [&] { Append(MakeEvent("evt-2", "run-free", "conv-1", "run.started", At(2))); },
       false},
      {"message of a turn",
       [&] { ASSERT_TRUE(store_->AddMessage(ctx_, MakeMessage("msg-1", "conv-1", "dev", domain::kRoleUser, "turn-1"))); },
       true},
      {"message without a turn",
       [&] { ASSERT_TRUE(store_->AddMessage(ctx_, MakeMessage("msg-2", "conv-1", "dev", domain::kRoleUser, ""))); },
       false},
      {"reads", [&] {
         ASSERT_TRUE(store_->ListConversationEventsAfter(ctx_, "conv-1", 0));
         ASSERT_TRUE(store_->GetRun(ctx_, "run-1"));
       }, false},
      {"a run's update", [&] {
         ASSERT_TRUE(store_->UpdateRun(ctx_, MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunCompleted, At(1))));
       }, false},
      {"raw insert of an entry",
       [&] {
         Exec("INSERT INTO conversation_items (id, conversation_id, turn_id, run_id, kind, value_json, created_at) "
              "VALUES ('item-raw', 'conv-2', '', '', 'event', '{}', '')");
       },
       true},
      {"raw move of an entry into another conversation",
       [&] { Exec("UPDATE conversation_items SET conversation_id = 'conv-1' WHERE id = 'item-raw'"); }, true},
      {"deletion of an entry", [&] { Exec("DELETE FROM conversation_items WHERE id = 'item-raw'"); }, false},
      {"closing", [&] { ASSERT_TRUE(store_->Close()); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Read afresh before each step, so that a step is judged by its own effect and not by what
    // earlier ones moved.
    const std::optional<uint64_t> before = store_->ConversationStreamVersion();
    ASSERT_TRUE(before.has_value());
    step.run();
    // Compares optionals, so losing the value counts as a move just as a new number does. The
    // check asks for a difference and says nothing about the size of the step.
    EXPECT_EQ(store_->ConversationStreamVersion() != before, step.moves);
  }
}

TEST_F(RunStoreTest, UndecodableStreamEntryFailsTheReplay) {
  Exec(
      "INSERT INTO conversation_items (id, conversation_id, turn_id, run_id, kind, value_json, created_at) "
      "VALUES ('item-x', 'conv-1', '', '', 'event', 'not json', '')");
  // The stored value is not JSON. The whole replay fails instead of passing over the entry, so a
  // reader is not handed a stream with a silent hole.
  EXPECT_FALSE(store_->ListConversationEventsAfter(ctx_, "conv-1", 0));
}

TEST_F(RunStoreTest, EndedContextTouchesNothing) {
  CreateRun(MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunRunning, At(1)));
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancelled before the first call, so each operation below starts with an ended context. The
  // fixture's ctx_ stays usable and is the one that created run-1.
  cancel();
  // All the calls are made while this list is built; the loop then checks their results. Each is
  // valid apart from its context, so kCanceled can't be confused with a missing row or a conflict.
  const std::vector<std::pair<std::string, base::Status>> results = {
      {"CreateRun", store_->CreateRun(ctx, MakeRun("run-2", "conv-1", "dev", "", "queued", At(1)))},
      {"GetRun", StatusOf(store_->GetRun(ctx, "run-1"))},
      {"UpdateRun", store_->UpdateRun(ctx, MakeRun("run-1", "conv-1", "dev", "", "failed", At(1)))},
      {"ListRunsByConversation", StatusOf(store_->ListRunsByConversation(ctx, "conv-1"))},
      {"ListActiveRuns", StatusOf(store_->ListActiveRuns(ctx))},
      {"AppendEvent", store_->AppendEvent(ctx, MakeEvent("evt-1", "run-1", "conv-1", "x", At(2)))},
      {"ListRunEvents", StatusOf(store_->ListRunEvents(ctx, "run-1"))},
      {"ListConversationEventsAfter", StatusOf(store_->ListConversationEventsAfter(ctx, "conv-1", 0))},
  };
  for (const auto& [name, st] : results) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), base::kCanceled));
  }
  // Shows that run-2 was not created and that run-1 did not take the status failed from the
  // cancelled update.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, status FROM runs"), "run-1|running\n");
  EXPECT_EQ(CountRows("events"), 0);
}

// The store is the event log the bus's producers write to.
TEST_F(RunStoreTest, StoreIsAReplayStore) {
  CreateRun(MakeRun("run-1", "conv-1", "dev", "", domain::kRunRunning, At(1)));
  // Calls go through the interface reference, so the test stops compiling if the store no longer
  // implements it. Filling in an event's conversation from its run has to work by this route too.
  events::ReplayStore& log = *store_;
  ASSERT_TRUE(log.AppendEvent(ctx_, MakeEvent("evt-1", "run-1", "", "run.started", At(2))));
  auto listed = log.ListRunEvents(ctx_, "run-1");
  ASSERT_TRUE(listed) << listed.error().Text();
  EXPECT_EQ(IDs(*listed), std::vector<std::string>{"evt-1"});
}

}  // namespace
}  // namespace velmar::store
