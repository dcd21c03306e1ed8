// Which conversations the start-up recovery is sent to: every one with something left unfinished or
// out of line, and none of those at rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/schema.h"

namespace velmar::store {
namespace {

using testing::At;
using testing::MakeConversation;
using testing::MakeMessage;
using testing::MakeRun;
using testing::MakeTurn;
using testing::RunSqliteCli;

using Strings = std::vector<std::string>;

class RecoveryCandidatesTest : public testing::StoreFixture {
 protected:
  Strings Listed() {
    auto ids = store_->ListConversationsToRecover(ctx_, store::RecoveryWork::kAll);
    EXPECT_TRUE(ids) << ids.error().Text();
    return ids ? *ids : Strings{};
  }
  void CreateTurn(const domain::ConversationTurn& turn) {
    auto st = store_->CreateConversationTurnWithMessage(
        ctx_, turn, MakeMessage("msg-" + turn.ID, turn.ConversationID, turn.AgentID, domain::kRoleUser, ""));
    ASSERT_TRUE(st) << st.error().Text();
  }
  void CreateRun(const domain::Run& run) {
    auto st = store_->CreateRun(ctx_, run);
    ASSERT_TRUE(st) << st.error().Text();
  }
};

// One conversation per case: an optional run and an optional turn of it. A finished run's turn
// starts out in line with it (same status, start, finish and error); `skew` then changes the turn.
struct Case {
  const char* name;
  std::string_view run_status;   // empty: no run
  std::string_view turn_status;  // empty: no turn (a run then names a turn that is gone)
  bool listed;
  std::function<void(domain::ConversationTurn&)> skew = nullptr;
  std::string_view run_error = "";
  bool run_without_turn_id = false;
};

// Every case's conversation has the same update time, so the ID order is the listing order.
std::string CaseConversation(size_t i) { return (i < 10 ? "conv-0" : "conv-") + std::to_string(i); }

TEST_F(RecoveryCandidatesTest, ListsExactlyTheConversationsWithWorkLeft) {
  using namespace domain;
  const std::vector<Case> cases = {
      {"queued run", kRunQueued, kRunRunning, true},
      {"running run", kRunRunning, kRunRunning, true},
      {"waiting run", kRunWaitingPermission, kRunWaitingPermission, true},
      {"cancelling run", kRunCancelling, kRunCancelling, true},
      {"run in a status not known here", "paused", kRunRunning, true},
      {"unfinished run whose turn is gone", kRunRunning, "", true},
      {"unfinished run without a turn", kRunQueued, "", true, nullptr, "", true},
      {"running turn without a run", "", kRunRunning, true},
      {"waiting turn without a run", "", kRunWaitingPermission, true},
      {"cancelling turn without a run", "", kRunCancelling, true},
      {"queued turn without a run", "", kRunQueued, false},
      {"finished turn without a run", "", kRunCompleted, false},
      {"completed run, turn in line", kRunCompleted, kRunCompleted, false},
      {"failed run, turn in line", kRunFailed, kRunFailed, false, nullptr, "模型调用失败"},
      {"cancelled run, turn in line", kRunCancelled, kRunCancelled, false, nullptr, "运行已取消: context canceled"},
      {"completed run, turn still running", kRunCompleted, kRunRunning, true},
      {"cancelled run, turn says completed", kRunCancelled, kRunCompleted, true},
      {"completed run, turn started at another instant", kRunCompleted, kRunCompleted, true,
       [](ConversationTurn& t) { t.StartedAt = At(3); }},
      {"completed run, turn never finished", kRunCompleted, kRunCompleted, true,
       [](ConversationTurn& t) { t.FinishedAt = base::Time(); }},
      {"failed run, turn with another error", kRunFailed, kRunFailed, true,
       [](ConversationTurn& t) { t.Error = "别的错误"; }, "模型调用失败"},
      {"failed run, turn without its error", kRunFailed, kRunFailed, true,
       [](ConversationTurn& t) { t.Error.clear(); }, "模型调用失败"},
      {"completed run whose turn is gone", kRunCompleted, "", false},
      {"completed run without a turn", kRunCompleted, "", false, nullptr, "", true},
      {"nothing at all", "", "", false},
  };

  Strings want;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string conv = CaseConversation(i);
    CreateConversation(conv);
    if (c.listed) want.push_back(conv);

    domain::Run run = MakeRun("run-" + conv, conv, "dev", c.run_without_turn_id ? "" : "turn-" + conv,
                              c.run_status, At(1));
    run.StartedAt = At(2);
    if (domain::RunStatusFinal(c.run_status)) run.FinishedAt = At(4, 250);
    run.Error = std::string(c.run_error);
    if (!c.turn_status.empty()) {
      domain::ConversationTurn turn = MakeTurn("turn-" + conv, conv, "dev", At(1), c.turn_status);
      if (c.turn_status != kRunQueued) turn.StartedAt = run.StartedAt;
      if (domain::RunStatusFinal(c.turn_status)) {
        turn.FinishedAt = run.FinishedAt;
        turn.Error = run.Error;
      }
      if (c.skew) c.skew(turn);
      CreateTurn(turn);
    }
    if (!c.run_status.empty()) CreateRun(run);
  }

  const Strings listed = Listed();
  EXPECT_EQ(listed, want);
  for (size_t i = 0; i < cases.size(); ++i) {
    const bool got = std::ranges::find(listed, CaseConversation(i)) != listed.end();
    EXPECT_EQ(got, cases[i].listed) << cases[i].name;
  }

  // The two kinds of work, each listed alone: what was left unfinished, and finished runs whose
  // turn is out of line (a case may have both).
  auto unfinished = store_->ListConversationsToRecover(ctx_, RecoveryWork::kUnfinished);
  auto out_of_line = store_->ListConversationsToRecover(ctx_, RecoveryWork::kOutOfLine);
  ASSERT_TRUE(unfinished && out_of_line);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const bool busy_turn = c.turn_status == kRunRunning || c.turn_status == kRunWaitingPermission ||
                           c.turn_status == kRunCancelling;
    const bool want_unfinished = (!c.run_status.empty() && !RunStatusFinal(c.run_status)) || busy_turn;
    const bool want_out_of_line = c.listed && RunStatusFinal(c.run_status) && !c.turn_status.empty();
    EXPECT_EQ(std::ranges::find(*unfinished, CaseConversation(i)) != unfinished->end(), want_unfinished) << c.name;
    EXPECT_EQ(std::ranges::find(*out_of_line, CaseConversation(i)) != out_of_line->end(), want_out_of_line) << c.name;
  }
}

TEST_F(RecoveryCandidatesTest, AStateAtRestListsNothingAndAnEmptyStoreToo) {
  EXPECT_TRUE(Listed().empty());
  CreateConversation("conv-1");
  domain::Run run = MakeRun("run-1", "conv-1", "dev", "turn-1", domain::kRunCompleted, At(1));
  run.StartedAt = At(2);
  run.FinishedAt = At(3);
  domain::ConversationTurn turn = MakeTurn("turn-1", "conv-1", "dev", At(1), domain::kRunCompleted);
  turn.StartedAt = run.StartedAt;
  turn.FinishedAt = run.FinishedAt;
  CreateTurn(turn);
  CreateRun(run);
  EXPECT_TRUE(Listed().empty());

  // The run's end comes back to the turn only later: now the two differ, and then agree again.
  run.FinishedAt = At(5);
  ASSERT_TRUE(store_->UpdateRun(ctx_, run));
  EXPECT_EQ(Listed(), Strings{"conv-1"});
  turn.FinishedAt = run.FinishedAt;
  ASSERT_TRUE(store_->UpdateConversationTurn(ctx_, turn));
  EXPECT_TRUE(Listed().empty());
}

TEST_F(RecoveryCandidatesTest, ListsInTheOrderOfTheConversationListOnceEach) {
  for (const auto& [id, updated] : std::vector<std::pair<std::string, int>>{{"conv-a", 1}, {"conv-b", 3}, {"conv-c", 3}}) {
    domain::Conversation c = MakeConversation(id);
    c.UpdatedAt = At(updated);
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
    // Two reasons in each: an unfinished run and a busy turn without a run.
    CreateRun(MakeRun("run-" + id, id, "dev", "", domain::kRunRunning, At(1)));
    CreateTurn(MakeTurn("turn-" + id, id, "dev", At(1), domain::kRunRunning));
  }
  auto all = store_->ListConversations(ctx_);
  ASSERT_TRUE(all);
  Strings order;
  for (const domain::Conversation& c : *all) order.push_back(c.ID);
  EXPECT_EQ(order, (Strings{"conv-b", "conv-c", "conv-a"}));
  EXPECT_EQ(Listed(), order);
}

// Rows another program left unreadable must not make the whole recovery fail, nor do rows of a
// conversation that is gone send it anywhere.
TEST_F(RecoveryCandidatesTest, UnreadableRowsAndRowsOfAGoneConversation) {
  CreateConversation("conv-1");
  CreateConversation("conv-2");
  Exec("INSERT INTO runs VALUES ('run-bad', 'conv-1', 'dev', 'completed', 'not json', 'c')");
  Exec("INSERT INTO conversation_turns VALUES ('turn-bad', 'conv-2', 'dev', 'completed', 'not json', 'c')");
  Exec("INSERT INTO runs VALUES ('run-2', 'conv-2', 'dev', 'completed', ?, 'c')",
       {base::ToJsonText(MakeRun("run-2", "conv-2", "dev", "turn-bad", domain::kRunCompleted, At(1)))});
  Exec("INSERT INTO runs VALUES ('run-gone', 'conv-gone', 'dev', 'running', ?, 'c')",
       {base::ToJsonText(MakeRun("run-gone", "conv-gone", "dev", "", domain::kRunRunning, At(1)))});
  Exec("INSERT INTO conversation_turns VALUES ('turn-gone', 'conv-gone', 'dev', 'running', '{}', 'c')");
  // The turn that cannot be read is looked at (the recovery finds it unreadable and moves on).
  EXPECT_EQ(Listed(), Strings{"conv-2"});
}

// A state.db as the version before the recovery's indexes left it, with one conversation whose run
// was left running and one whose finished run's turn is out of line: the indexes are built over the
// rows already there, and the query (which names them) finds both.
TEST(RecoveryCandidatesUpgradeTest, AnOlderStateGetsTheIndexesAtItsNextOpening) {
  const std::vector<std::string> added = {"idx_runs_unfinished", "idx_runs_finished_state",
                                          "idx_conversation_turns_state"};
  testing::TempDir dir;
  const std::string db = dir.File("state.db");
  std::string old_state;
  for (std::string_view statement : SchemaStatements()) {
    if (std::ranges::any_of(added, [&](const std::string& name) { return statement.contains(name); })) continue;
    old_state.append(statement).append(";\n");
  }
  const auto row = [](std::string_view table, std::initializer_list<std::string> values) {
    std::string sql = "INSERT INTO " + std::string(table) + " VALUES (";
    for (const std::string& v : values) sql += (sql.back() == '(' ? "'" : ", '") + v + "'";
    return sql + ");\n";
  };
  domain::Run running = MakeRun("run-1", "conv-1", "dev", "", domain::kRunRunning, At(1));
  domain::Run done = MakeRun("run-2", "conv-2", "dev", "turn-2", domain::kRunCompleted, At(1));
  done.FinishedAt = At(3);
  const domain::ConversationTurn turn = MakeTurn("turn-2", "conv-2", "dev", At(1), domain::kRunCompleted);
  for (const std::string id : {"conv-1", "conv-2"}) {
    old_state += row("conversations", {id, base::ToJsonText(MakeConversation(id)), "/work/" + id, "u", "c"});
  }
  old_state += row("runs", {"run-1", "conv-1", "dev", "running", base::ToJsonText(running), "c"});
  old_state += row("runs", {"run-2", "conv-2", "dev", "completed", base::ToJsonText(done), "c"});
  old_state += row("conversation_turns", {"turn-2", "conv-2", "dev", "completed", base::ToJsonText(turn), "c"});
  old_state += "PRAGMA user_version = 3;\n";
  RunSqliteCli(db, old_state);
  std::filesystem::permissions(db, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string count_added =
      "SELECT count(*) FROM sqlite_master WHERE name IN ('" + added[0] + "', '" + added[1] + "', '" + added[2] + "');";
  ASSERT_EQ(RunSqliteCli(db, count_added), "0\n");

  auto store = testing::OpenStore(db);
  ASSERT_NE(store, nullptr);
  auto listed = store->ListConversationsToRecover(base::Context::Background(), store::RecoveryWork::kAll);
  ASSERT_TRUE(listed) << listed.error().Text();
  EXPECT_EQ(*listed, (Strings{"conv-1", "conv-2"}));
  ASSERT_TRUE(store->Close());

  EXPECT_EQ(RunSqliteCli(db, count_added), "3\n");
  EXPECT_EQ(RunSqliteCli(db, "SELECT id, status FROM runs ORDER BY id;"), "run-1|running\nrun-2|completed\n");
  EXPECT_EQ(RunSqliteCli(db, "PRAGMA user_version;"), "3\n");
}

}  // namespace
}  // namespace velmar::store
