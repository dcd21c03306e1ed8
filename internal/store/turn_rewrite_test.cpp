/*
 * Exercises two store writes, RewriteCancelledTurn and ReplaceAgentMessagesFrom, against a real
 * SQLite file. Each fixture first fills two conversations with rows that must go and near misses
 * that must stay: another agent, another conversation, the same instant. Successful rewrites are
 * judged by comparing row keys before and after and then reading the new records back. Failing
 * calls are judged by comparing full text dumps, so a single changed value counts. New turns and
 * messages are handed in with wrong owners on purpose, to show that the store sets those fields
 * itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/domain/context_compaction.h"
#include "internal/domain/permission_record.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::At;
using testing::MakeEvent;
using testing::MakeMessage;
using testing::MakeRun;
using testing::MakeTurn;
using testing::RunSqliteCli;

// The key of every row, table by table: what a rewrite may add or remove.
using Rows = std::map<std::string, std::set<std::string>>;

// The second string is an SQL expression that ReadRows splices unquoted into its SELECT, so it may
// be a column or a concatenation. In SQL, || yields NULL if either side is NULL, so a joined key
// such as "/turn-msg-1/" stands for empty text in the outer columns, not NULL.
const std::pair<const char*, const char*> kRowKeys[] = {
    {"conversations", "id"},
    {"messages", "id"},
    {"conversation_items", "id"},
    {"conversation_turns", "id"},
    {"runs", "id"},
    {"events", "id"},
    {"permission_records", "id"},
    {"agent_context_compactions", "conversation_id || '/' || agent_id"},
    {"agent_inbox_messages", "id"},
    {"mailbox_messages", "id"},
    {"mailbox_receipts", "message_id || '/' || agent_id"},
    {"observability_cleanup_outbox", "run_id || '/' || turn_id || '/' || conversation_id"},
};

// The target is turn-msg-1 of dev in conv-1. NewTurn and NewMessage with their default IDs form a
// valid request for it, so a test that expects a refusal has to change one thing first.
class RewriteTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    CreateConversation("conv-1");
    CreateConversation("conv-2");
    BuildScene();
  }

  // A fatal assertion returns only from the function it stands in. After a failed step the test is
  // marked failed, but the caller carries on with its next line.
  void Ok(const base::Status& st) { ASSERT_TRUE(st) << st.error().Text(); }

  // The message is made with an empty turn ID because the store fills in the turn's ID, and the
  // turn's trigger ID likewise. The status is stored as given, which lets the scene hold finished
  // and cancelled turns without claiming them first.
  void AddTurn(const std::string& turn_id, const std::string& message_id, const std::string& conv,
               const std::string& agent, base::Time at, std::string_view status) {
    Ok(store_->CreateConversationTurnWithMessage(ctx_, MakeTurn(turn_id, conv, agent, at, status),
                                                 MakeMessage(message_id, conv, agent, "user", "", at)));
  }

  // The request names a run but no turn, so a rewrite can reach it only by way of the turn's runs.
  void AddPermission(const std::string& id, const std::string& run_id) {
    domain::PermissionRecord record;
    record.Request = {
        .ID = id, .RunID = run_id, .ConversationID = "conv-1", .AgentID = "dev", .CreatedAt = At(11)};
    record.Status = "pending";
    Ok(store_->CreatePermissionRecord(ctx_, record));
  }

  void AddCompaction(const std::string& conv, const std::string& agent) {
    Ok(store_->UpsertAgentContextCompaction(
        ctx_, {.ConversationID = conv, .AgentID = agent, .Summary = "之前的工作", .CompactedAt = At(5)}));
  }

  // dev's finished turn 0 and its cancelled latest turn 1 with two runs, events, an answer, a tool
  // result and a permission request; the leader's later turn; compactions; the same agent in
  // another conversation.
  void BuildScene() {
    AddTurn("turn-msg-0", "msg-0", "conv-1", "dev", At(1), domain::kRunCompleted);
    Ok(store_->CreateRun(ctx_,
                         MakeRun("run-0", "conv-1", "dev", "turn-msg-0", domain::kRunCompleted, At(2))));
    Ok(store_->AppendEvent(ctx_, MakeEvent("evt-0", "run-0", "conv-1", "run.completed", At(3))));
    domain::Message answer0 = MakeMessage("msg-0a", "conv-1", "dev", "assistant", "turn-msg-0", At(3));
    answer0.RunID = "run-0";
    Ok(store_->AddMessage(ctx_, answer0));
    AddPermission("perm-0", "run-0");

    AddTurn("turn-msg-1", "msg-1", "conv-1", "dev", At(10), domain::kRunCancelled);
    Ok(store_->CreateRun(ctx_, MakeRun("run-1a", "conv-1", "dev", "turn-msg-1", domain::kRunFailed, At(11))));
    Ok(store_->CreateRun(ctx_,
                         MakeRun("run-1b", "conv-1", "dev", "turn-msg-1", domain::kRunCancelled, At(12))));
    Ok(store_->AppendEvent(ctx_, MakeEvent("evt-1a", "run-1a", "conv-1", "run.started", At(11))));
    Ok(store_->AppendEvent(ctx_, MakeEvent("evt-1b", "run-1a", "conv-1", "run.failed", At(11, 5))));
    Ok(store_->AppendEvent(ctx_, MakeEvent("evt-1c", "run-1b", "conv-1", "run.cancelled", At(12))));
    domain::Message answer1 = MakeMessage("msg-1a", "conv-1", "dev", "assistant", "turn-msg-1", At(11));
    answer1.RunID = "run-1a";
    Ok(store_->AddMessage(ctx_, answer1));
    domain::Message tool1 = MakeMessage("msg-1t", "conv-1", "dev", "tool", "turn-msg-1", At(11, 1));
    tool1.RunID = "run-1a";
    Ok(store_->AddMessage(ctx_, tool1));
    // This message has no turn ID and belongs to turn 1 only through run-1b. Removing messages by
    // turn ID alone would leave it behind.
    domain::Message of_run = MakeMessage("msg-1r", "conv-1", "dev", "assistant", "", At(12));
    of_run.RunID = "run-1b";
    Ok(store_->AddMessage(ctx_, of_run));
    AddPermission("perm-1", "run-1a");

    // Both turns are later than turn-msg-1 at At(10), yet neither makes it outdated: one is
    // another agent's, the other is dev's in another conversation.
    AddTurn("turn-msg-2", "msg-2", "conv-1", "leader", At(20), domain::kRunQueued);
    AddTurn("turn-msg-9", "msg-9", "conv-2", "dev", At(30), domain::kRunQueued);
    // Only the first of these three may disappear in a rewrite. The other two share just the
    // conversation or just the agent with it.
    AddCompaction("conv-1", "dev");
    AddCompaction("conv-1", "leader");
    AddCompaction("conv-2", "dev");
  }

  // Only keys are collected, so a changed value in a surviving row goes unnoticed here; Dump
  // covers that. Indexing the map by table creates an entry even when the table is empty, so a
  // table that gains its first row shows up as a difference.
  Rows ReadRows() {
    Rows rows;
    for (const auto& [table, key] : kRowKeys) {
      std::set<std::string>& keys = rows[table];
      auto st = store_->WithConnection(ctx_, [&](Connection& conn) {
        return conn.Query("SELECT " + std::string(key) + " FROM " + table, {}, [&keys](const Row& row) {
          keys.insert(row.Text(0));
          return base::Ok();
        });
      });
      // The non-fatal form is needed because gtest's ASSERT macros cannot be used in a function
      // that returns a value.
      EXPECT_TRUE(st) << st.error().Text();
    }
    return rows;
  }

  std::string Dump() { return RunSqliteCli(db_path(), ".dump"); }

  // Conversation, agent and trigger message are deliberately wrong and must be replaced by the
  // store. Reasoning effort, permission mode and source are set to recognisable values that must
  // come through untouched.
  domain::ConversationTurn NewTurn(const std::string& id = "turn-new") {
    domain::ConversationTurn turn = MakeTurn(id, "conv-elsewhere", "leader", At(40));
    turn.TriggerMessageID = "msg-stale";
    turn.ReasoningEffort = "high";
    turn.ToolPermissionMode = "full_access";
    turn.Source.SenderName = "董事长";
    turn.Source.SourceMessageID = "msg-new";
    return turn;
  }
  domain::Message NewMessage(const std::string& id = "msg-new") {
    domain::Message message = MakeMessage(id, "conv-elsewhere", "leader", "user", "turn-stale", At(40));
    message.Content = {{.Type = "text", .Text = "改一下：先写测试"}};
    return message;
  }

  // Reads the record, changes it and writes it back. The update leaves the conversation, agent and
  // creation time columns as they were at creation, so use this only to change the status or
  // fields of the record.
  void SetTurn(const std::string& id, const std::function<void(domain::ConversationTurn&)>& change) {
    auto turn = store_->GetConversationTurn(ctx_, id);
    ASSERT_TRUE(turn) << turn.error().Text();
    change(*turn);
    Ok(store_->UpdateConversationTurn(ctx_, *turn));
  }
};

TEST_F(RewriteTest, RemovesExactlyTheTurnAndWhatItProducedAndQueuesItsNewTurn) {
  // The expectation is the old state with the known differences applied. A table not mentioned
  // below must therefore keep exactly its keys.
  Rows want = ReadRows();
  ASSERT_TRUE(store_->RewriteCancelledTurn(ctx_, "conv-1", "turn-msg-1", NewTurn(), NewMessage()));

  for (const char* id : {"msg-1", "msg-1a", "msg-1t", "msg-1r"}) want["messages"].erase(id);
  for (const char* id : {"item-msg-1", "item-msg-1a", "item-evt-1a", "item-evt-1b", "item-evt-1c"}) {
    // Erasing a missing key returns 0. Checking for 1 proves that the scene really stored the
    // entry, as one that never existed would otherwise pass as removed.
    ASSERT_EQ(want["conversation_items"].erase(id), 1u) << id;
  }
  for (const char* id : {"evt-1a", "evt-1b", "evt-1c"}) want["events"].erase(id);
  want["runs"].erase("run-1a");
  want["runs"].erase("run-1b");
  want["permission_records"].erase("perm-1");
  // The compaction is dated At(5), before the cancelled turn at At(10), and is still expected to
  // go.
  want["agent_context_compactions"].erase("conv-1/dev");
  want["conversation_turns"].erase("turn-msg-1");
  want["conversation_turns"].insert("turn-new");
  want["messages"].insert("msg-new");
  want["conversation_items"].insert("item-msg-new");
  // One cleanup row for the turn as a whole, with run and conversation left empty; the two removed
  // runs get no rows of their own.
  want["observability_cleanup_outbox"].insert("/turn-msg-1/");
  EXPECT_EQ(ReadRows(), want);

  // The new pair is tied to the conversation, the old turn's agent and each other; the rest is the
  // caller's.
  domain::ConversationTurn turn = NewTurn();
  turn.ConversationID = "conv-1";
  turn.AgentID = "dev";
  turn.TriggerMessageID = "msg-new";
  EXPECT_EQ(*store_->GetConversationTurn(ctx_, "turn-new"), turn);
  // GetConversationTurn reads only the JSON record, while the claim selects by the columns. They
  // are checked separately, since a record could be right while its row is filed under the wrong
  // agent.
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT conversation_id, agent_id, status, created_at FROM conversation_turns "
                         "WHERE id = 'turn-new'"),
            "conv-1|dev|queued|2025-03-01T00:00:40.000000000Z\n");
  domain::Message message = NewMessage();
  message.ConversationID = "conv-1";
  message.AgentID = "dev";
  message.TurnID = "turn-new";
  auto dev_messages = store_->ListAgentMessages(ctx_, "conv-1", "dev");
  ASSERT_TRUE(dev_messages);
  ASSERT_EQ(dev_messages->size(), 3u);  // msg-0, msg-0a and the new one
  EXPECT_EQ(dev_messages->back(), message);
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT kind, turn_id, json_extract(value_json, '$.message.id') "
                         "FROM conversation_items WHERE id = 'item-msg-new'"),
            "message|turn-new|msg-new\n");

  // The new turn is the agent's next queued turn.
  auto claimed = store_->ClaimNextConversationTurn(ctx_, "conv-1", "dev", At(50));
  // The outer test is for an error, the inner one for nothing to claim. The claim also needs dev
  // to have no turn under way in conv-1, which holds because turn-msg-0 is completed.
  ASSERT_TRUE(claimed && *claimed);
  EXPECT_EQ((*claimed)->ID, "turn-new");
}

TEST_F(RewriteTest, RefusalsLeaveTheDatabaseUnchangedByteForByte) {
  // The defaults describe a request that would succeed, so each case names only what it breaks,
  // either in the stored scene through setup or in the arguments.
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string conversation = "conv-1";
    std::string turn = "turn-msg-1";
    std::string new_turn = "turn-new";
    std::string new_message = "msg-new";
    std::optional<base::Error> want;  // nullopt: the database's own error
  };
  // Builds a setup step that is run later. It keeps a view, not a copy, of the status text, so
  // pass only text that outlives the case list, such as a constant.
  auto status = [this](std::string_view s) {
    return [this, s] { SetTurn("turn-msg-1", [s](auto& t) { t.Status = std::string(s); }); };
  };
  // A turn counts as later by creation time, then by ID: turn-msg-1z shares At(10) with turn-msg-1
  // and sorts after it, so it blocks the rewrite. The last two cases leave the wanted error unset
  // because turn-msg-0 and msg-0a already exist in the scene and the insert itself must fail.
  const std::vector<Case> cases = {
      {.name = "completed", .setup = status(domain::kRunCompleted), .want = ErrTurnNotCancelled},
      {.name = "failed", .setup = status(domain::kRunFailed), .want = ErrTurnNotCancelled},
      {.name = "queued", .setup = status(domain::kRunQueued), .want = ErrTurnNotCancelled},
      {.name = "board",
       .setup = [this] { SetTurn("turn-msg-1", [](auto& t) { t.Source.Kind = domain::kTurnSourceBoard; }); },
       .want = ErrTurnNotHuman},
      {.name = "reminder",
       .setup =
           [this] { SetTurn("turn-msg-1", [](auto& t) { t.Source.Kind = domain::kTurnSourceSchedule; }); },
       .want = ErrTurnNotHuman},
      {.name = "agent",
       .setup = [this] { SetTurn("turn-msg-1", [](auto& t) { t.Source.Kind = domain::kTurnSourceAgent; }); },
       .want = ErrTurnNotHuman},
      {.name = "human from another channel",
       .setup = [this] { SetTurn("turn-msg-1", [](auto& t) { t.Source.Channel = "weixin"; }); },
       .want = ErrTurnNotHuman},
      {.name = "context-only trigger",
       .setup =
           [this] {
             // json('true') stores a JSON boolean; a plain 'true' would be stored as a string.
             Exec(
                 "UPDATE messages SET value_json = json_set(value_json, '$.contextOnly', json('true')) "
                 "WHERE id = 'msg-1'");
           },
       .want = ErrTurnNotHuman},
      {.name = "assistant trigger",
       .setup =
           [this] {
             // Only the role inside the record changes. The role column still says "user", so the
             // refusal has to come from the record.
             Exec(
                 "UPDATE messages SET value_json = json_set(value_json, '$.role', 'assistant') WHERE id = "
                 "'msg-1'");
           },
       .want = ErrTurnNotHuman},
      {.name = "later finished turn of the agent",
       .setup = [this] { AddTurn("turn-msg-3", "msg-3", "conv-1", "dev", At(25), domain::kRunCompleted); },
       .want = ErrTurnNotLatest},
      {.name = "turn at the same instant with a greater ID",
       .setup =
           [this] { AddTurn("turn-msg-1z", "msg-1z", "conv-1", "dev", At(10).UTC(), domain::kRunFailed); },
       .want = ErrTurnNotLatest},
      {.name = "trigger message gone",
       .setup = [this] { Exec("DELETE FROM messages WHERE id = 'msg-1'"); },
       .want = ErrNotFound},
      {.name = "turn of another conversation", .setup = [] {}, .conversation = "conv-2", .want = ErrNotFound},
      {.name = "no such turn", .setup = [] {}, .turn = "turn-missing", .want = ErrNotFound},
      {.name = "no such conversation", .setup = [] {}, .conversation = "conv-missing", .want = ErrNotFound},
      {.name = "new turn ID taken", .setup = [] {}, .new_turn = "turn-msg-0"},
      {.name = "new message ID taken", .setup = [] {}, .new_message = "msg-0a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh scene.
    store_.reset();
    testing::TempDir dir;
    store_ = testing::OpenStore(dir.File("state.db"));
    ASSERT_NE(store_, nullptr);
    CreateConversation("conv-1");
    CreateConversation("conv-2");
    BuildScene();
    c.setup();
    // Taken after setup, so the case's own edits belong to the baseline. It reads this iteration's
    // file, because Dump would read the fixture's database instead.
    const std::string before = RunSqliteCli(dir.File("state.db"), ".dump");

    auto st = store_->RewriteCancelledTurn(ctx_, c.conversation, c.turn, NewTurn(c.new_turn),
                                           NewMessage(c.new_message));
    ASSERT_FALSE(st);
    if (c.want) {
      EXPECT_TRUE(base::Is(st.error(), *c.want)) << st.error().Text();
    } else {
      // A taken ID is noticed only when the new row is inserted, so anything the rewrite deleted
      // before that must be rolled back, which the dump below confirms.
      EXPECT_TRUE(isSQLiteConstraintError(st)) << st.error().Text();
    }
    EXPECT_EQ(RunSqliteCli(dir.File("state.db"), ".dump"), before);
    // Closes the database while its directory object is still alive; dir is destroyed at the end
    // of this iteration.
    store_.reset();
  }
}

TEST_F(RewriteTest, LaterTurnsOfOtherAgentsAndEarlierTiesDoNotCount) {
  // The leader's later turn is in the scene; an earlier-sorting turn at the same instant is added.
  AddTurn("turn-msg-0z", "msg-0z", "conv-1", "dev", At(10), domain::kRunCompleted);
  // turn-msg-0z has the same instant as turn-msg-1 but sorts before it, '0' being less than '1',
  // so turn-msg-1 is still dev's latest.
  ASSERT_TRUE(store_->RewriteCancelledTurn(ctx_, "conv-1", "turn-msg-1", NewTurn(), NewMessage()));
  EXPECT_EQ(CountRows("observability_cleanup_outbox"), 1);
}

TEST_F(RewriteTest, ACancelledContextChangesNothing) {
  const std::string before = Dump();
  // The other arguments are those that succeed in the first test, so the context alone can cause
  // the failure.
  auto st = store_->RewriteCancelledTurn(testing::CancelledContext(), "conv-1", "turn-msg-1", NewTurn(),
                                         NewMessage());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "context canceled");
  EXPECT_EQ(Dump(), before);
}

TEST_F(RewriteTest, ABrokenRunRowFailsTheRewriteAndChangesNothing) {
  // run-0 belongs to turn-msg-0, not to the turn being rewritten. An unreadable run record must
  // stop the rewrite even there.
  Exec("UPDATE runs SET value_json = 'garbage' WHERE id = 'run-0'");
  const std::string before = Dump();
  EXPECT_FALSE(store_->RewriteCancelledTurn(ctx_, "conv-1", "turn-msg-1", NewTurn(), NewMessage()));
  EXPECT_EQ(Dump(), before);
}

// ---- ReplaceAgentMessagesFrom ----

class ReplaceMessagesTest : public testing::StoreFixture {
 protected:
  // In stored order dev's messages in conv-1 are m-a, m-b, m-c, m-d, m-e. m-c is added before m-b,
  // so insertion order and stored order differ. l-1 at 2.7 s and x-1 at 2.6 s fall after the cut
  // point but belong to another agent or conversation.
  void SetUp() override {
    StoreFixture::SetUp();
    CreateConversation("conv-1");
    CreateConversation("conv-2");
    Add("m-a", "conv-1", "dev", At(1));
    Add("m-c", "conv-1", "dev", At(2));
    Add("m-b", "conv-1", "dev", At(2).UTC());  // the same instant, a smaller ID
    // Catches time text of varying width: "02.5Z" would sort before "02Z" because '.' is less than
    // 'Z', and this message would wrongly survive a cut at m-c.
    Add("m-d", "conv-1", "dev", At(2, 500000000));
    Add("m-e", "conv-1", "dev", At(3));
    Add("l-1", "conv-1", "leader", At(2, 700000000));
    Add("x-1", "conv-2", "dev", At(2, 600000000));
  }
  void Add(const std::string& id, const std::string& conv, const std::string& agent, base::Time at) {
    auto st = store_->AddMessage(ctx_, MakeMessage(id, conv, agent, "assistant", "turn-" + id, at));
    ASSERT_TRUE(st) << st.error().Text();
  }
  std::vector<std::string> MessageIDs(const std::string& conv, const std::string& agent) {
    auto messages = store_->ListAgentMessages(ctx_, conv, agent);
    EXPECT_TRUE(messages);
    // On a failed read this returns an empty list, so the caller's comparison fails normally
    // instead of dereferencing an error.
    return testing::IDsOf(messages.value_or(std::vector<domain::Message>{}));
  }
};

TEST_F(ReplaceMessagesTest, CutsTheAgentsHistoryAtTheMessageInStoredOrder) {
  const std::string items_before =
      RunSqliteCli(db_path(), "SELECT * FROM conversation_items ORDER BY sequence");
  domain::Message notice = MakeMessage("m-r", "conv-2", "leader", "assistant", "", At(5));
  notice.Content = {{.Type = "text", .Text = "上一轮内容被模型服务拒绝，已移除。"}};
  // The cut includes the named message: m-c, m-d and m-e go. m-b stays although it has the same
  // instant, since its smaller ID puts it before m-c.
  ASSERT_TRUE(store_->ReplaceAgentMessagesFrom(ctx_, "conv-1", "dev", "m-c", notice));

  // The fraction of a second orders like the instant it is: m-d (2.5 s) is later than m-c (2 s).
  EXPECT_EQ(MessageIDs("conv-1", "dev"), (std::vector<std::string>{"m-a", "m-b", "m-r"}));
  EXPECT_EQ(MessageIDs("conv-1", "leader"), (std::vector<std::string>{"l-1"}));
  EXPECT_EQ(MessageIDs("conv-2", "dev"), (std::vector<std::string>{"x-1"}));
  auto stored = store_->ListAgentMessages(ctx_, "conv-1", "dev");
  // Only the owner is corrected to match the arguments; the replacement's empty turn ID is
  // expected to stay empty.
  notice.ConversationID = "conv-1";
  notice.AgentID = "dev";
  EXPECT_EQ(stored->back(), notice);
  // Only messages change: the stream entries stay, and the replacement gets none.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT * FROM conversation_items ORDER BY sequence"), items_before);
}

TEST_F(ReplaceMessagesTest, AMessageThatIsNotTheAgentsInThatConversationIsNotFound) {
  const std::string before = RunSqliteCli(db_path(), ".dump");
  struct Case {
    std::string conversation, agent, message;
  };
  // Apart from conv-missing and m-missing, the IDs exist but do not belong together. Looking up
  // the message by ID alone would find it and cut the wrong history.
  for (const Case& c :
       {Case{"conv-1", "dev", "l-1"}, Case{"conv-1", "dev", "x-1"}, Case{"conv-2", "dev", "m-a"},
        Case{"conv-missing", "dev", "m-a"}, Case{"conv-1", "dev", "m-missing"}}) {
    auto st = store_->ReplaceAgentMessagesFrom(ctx_, c.conversation, c.agent, c.message,
                                               MakeMessage("m-r", "", "", "assistant", "", At(5)));
    ASSERT_FALSE(st) << c.message;
    EXPECT_TRUE(base::Is(st.error(), ErrNotFound)) << st.error().Text();
  }
  // A replacement whose ID another message holds fails the whole cut.
  EXPECT_TRUE(isSQLiteConstraintError(store_->ReplaceAgentMessagesFrom(
      ctx_, "conv-1", "dev", "m-c", MakeMessage("l-1", "", "", "assistant", "", At(5)))));
  // One comparison covers all the failed calls above. In the last one l-1 is the leader's message
  // and is not part of the cut, so its ID is still taken and the removal of m-c and what follows
  // has to be undone.
  EXPECT_EQ(RunSqliteCli(db_path(), ".dump"), before);
}

}  // namespace
}  // namespace velmar::store
