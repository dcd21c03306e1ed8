/*
 * Checks how the store keeps conversation turns: creating a turn with its trigger message, reading
 * and updating it, and claiming the oldest queued turn of one agent in one conversation. The tests
 * act through store_ and then often read the tables with RunSqliteCli, so that the stored columns
 * are checked apart from the store's own reading. A claimed turn stays busy until an update gives
 * it a final status, so tests that want a further turn first call SetStatus or
 * UpdateConversationTurn. The last two tests make the same claims from several threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::At;
using testing::MakeMessage;
using testing::MakeTurn;
using testing::RunSqliteCli;
using testing::StatusOf;

// AddTurn, Claim and SetStatus cover the steps that are expected to succeed; tests of failing
// calls go to store_ directly, since these helpers record a test failure on any error.
class TurnStoreTest : public testing::StoreFixture {
 protected:
  // A turn with a user trigger message "msg-<n>" whose ID is "turn-msg-<n>", as the gateway makes
  // them.
  domain::ConversationTurn AddTurn(const std::string& n, const std::string& conv, const std::string& agent,
                                   base::Time created, std::string_view status = domain::kRunQueued) {
    domain::ConversationTurn turn = MakeTurn("turn-msg-" + n, conv, agent, created, status);
    // EXPECT and not ASSERT: a function that returns a value cannot contain ASSERT, which returns
    // nothing.
    auto st = store_->CreateConversationTurnWithMessage(
        ctx_, turn, MakeMessage("msg-" + n, conv, agent, "user", "", created));
    EXPECT_TRUE(st) << st.error().Text();
    // The store sets the trigger ID itself when it creates the turn, so the local copy gets it
    // too; tests compare the returned turn with the stored record as a whole.
    turn.TriggerMessageID = "msg-" + n;
    return turn;
  }

  // Returns nullopt both when there is nothing to claim and when the call fails, but a failure is
  // also recorded by EXPECT_TRUE, so the test cannot pass by taking an error for an empty queue.
  std::optional<domain::ConversationTurn> Claim(const std::string& conv, const std::string& agent,
                                                base::Time now = At(100)) {
    auto claimed = store_->ClaimNextConversationTurn(ctx_, conv, agent, now);
    EXPECT_TRUE(claimed) << claimed.error().Text();
    return claimed.value_or(std::nullopt);
  }

  // Reads the whole record and writes it back with only the status changed, because an update
  // replaces the entire record. A failed ASSERT here leaves only this helper; the calling test
  // goes on.
  void SetStatus(const std::string& turn_id, std::string_view status) {
    auto turn = store_->GetConversationTurn(ctx_, turn_id);
    ASSERT_TRUE(turn) << turn.error().Text();
    turn->Status = std::string(status);
    ASSERT_TRUE(store_->UpdateConversationTurn(ctx_, *turn));
  }
};

TEST_F(TurnStoreTest, CreateTiesTheTurnAndItsMessageTogether) {
  // The two inputs contradict each other: the turn names another trigger message, and the message
  // names another conversation, agent and turn. The stored pair must agree all the same, with the
  // turn deciding the message's conversation, agent and turn ID, and the message deciding the
  // turn's trigger.
  domain::ConversationTurn turn = MakeTurn("turn-msg-1", "conv-1", "dev", At(1));
  turn.TriggerMessageID = "msg-other";
  turn.ReasoningEffort = "high";
  domain::Message message = MakeMessage("msg-1", "conv-elsewhere", "leader", "user", "turn-elsewhere", At(1));
  ASSERT_TRUE(store_->CreateConversationTurnWithMessage(ctx_, turn, message));

  auto got = store_->GetConversationTurn(ctx_, "turn-msg-1");
  ASSERT_TRUE(got) << got.error().Text();
  // The trigger is the one field that may differ from what was passed in; ReasoningEffort and the
  // rest must come back unchanged.
  turn.TriggerMessageID = "msg-1";
  EXPECT_EQ(*got, turn);

  // The store does not check that the conversation exists.
  auto messages = store_->ListMessages(ctx_, "conv-1");
  ASSERT_TRUE(messages) << messages.error().Text();
  ASSERT_EQ(messages->size(), 1u);
  message.ConversationID = "conv-1";
  message.AgentID = "dev";
  message.TurnID = "turn-msg-1";
  EXPECT_EQ((*messages)[0], message);

  // The time is stored as UTC text with all nine decimals even when they are zero. With that fixed
  // width, sorting the text sorts the times.
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT id, conversation_id, agent_id, status, created_at FROM conversation_turns"),
            "turn-msg-1|conv-1|dev|queued|2025-03-01T00:00:01.000000000Z\n");
  // The turn ID is read out of the JSON record here, the conversation and agent from columns, so
  // the corrected values must have reached both places.
  EXPECT_EQ(RunSqliteCli(
                db_path(),
                "SELECT id, conversation_id, json_extract(value_json, '$.turnId'), agent_id FROM messages"),
            "msg-1|conv-1|turn-msg-1|dev\n");
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, conversation_id, turn_id, kind FROM conversation_items"),
            "item-msg-1|conv-1|turn-msg-1|message\n");
}

// A trigger that is context only, or that has the tool role, gets its message row but no row in
// conversation_items. The turn must be created regardless.
TEST_F(TurnStoreTest, TriggerWithoutAStreamEntryStillStoresTheTurn) {
  struct Case {
    std::string name;
    bool context_only;
    std::string role;
  } cases[] = {{"context only", true, "user"}, {"tool role", false, "tool"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(n++);
    domain::Message m = MakeMessage("msg-" + id, "conv-1", "dev", c.role, "");
    m.ContextOnly = c.context_only;
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, MakeTurn("turn-msg-" + id, "conv-1", "dev", At(1)), m));
    EXPECT_TRUE(store_->GetConversationTurn(ctx_, "turn-msg-" + id));
  }
  // Counted after the loop, so the two messages and the missing items cover both cases together.
  EXPECT_EQ(CountRows("messages"), 2);
  EXPECT_EQ(CountRows("conversation_items"), 0);
}

// A duplicate turn or message ID fails the whole creation: nothing of the second attempt stays.
TEST_F(TurnStoreTest, DuplicateIDsLeaveNothingBehind) {
  AddTurn("1", "conv-1", "dev", At(1));
  // In each case one ID is taken and the other is new. If the two inserts were not undone
  // together, the new one would stay: msg-2 in the first case, turn-msg-3 in the second.
  struct Case {
    std::string name;
    std::string turn_id;
    std::string message_id;
  } cases[] = {
      {"turn exists", "turn-msg-1", "msg-2"},
      {"message exists", "turn-msg-3", "msg-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st =
        store_->CreateConversationTurnWithMessage(ctx_, MakeTurn(c.turn_id, "conv-1", "dev", At(2)),
                                                  MakeMessage(c.message_id, "conv-1", "dev", "user", ""));
    ASSERT_FALSE(st);
    EXPECT_TRUE(isSQLiteConstraintError(st)) << st.error().Text();
    // Checked after each case, so the second one is known to start from the same single turn,
    // message and item as the first.
    EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id FROM conversation_turns"), "turn-msg-1\n");
    EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id FROM messages"), "msg-1\n");
    EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id FROM conversation_items"), "item-msg-1\n");
  }
}

TEST_F(TurnStoreTest, GetAndUpdate) {
  domain::ConversationTurn turn = AddTurn("1", "conv-1", "dev", At(1));
  auto missing = store_->GetConversationTurn(ctx_, "turn-x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));

  // Everything changed from here on must come back from GetConversationTurn, including the
  // non-ASCII error text.
  turn.Status = domain::kRunFailed;
  turn.FinishedAt = At(5);
  turn.Error = "运行启动失败: boom";
  turn.CreatedAt = At(50);    // only the record changes; the queue position stays that of creation
  turn.ConversationID = "x";  // likewise the indexed copies
  ASSERT_TRUE(store_->UpdateConversationTurn(ctx_, turn));
  EXPECT_EQ(*store_->GetConversationTurn(ctx_, turn.ID), turn);
  // Of the three columns only status follows the update. The record now says conversation "x" and
  // At(50), while the columns keep conv-1 and the first second.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT conversation_id, status, created_at FROM conversation_turns"),
            "conv-1|failed|2025-03-01T00:00:01.000000000Z\n");

  // An update never inserts: an unknown ID gives ErrNotFound, as reading it does.
  auto none = store_->UpdateConversationTurn(ctx_, MakeTurn("turn-x", "conv-1", "dev", At(1)));
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), ErrNotFound));
}

TEST_F(TurnStoreTest, ClaimMovesTheOldestQueuedTurnToRunning) {
  // The IDs run against the times: "b" is created at 1 and "a" at 2. A claim that went by ID would
  // take turn-msg-a.
  const domain::ConversationTurn first = AddTurn("b", "conv-1", "dev", At(1));
  AddTurn("a", "conv-1", "dev", At(2));
  const base::Time now = At(100, 42);

  auto claimed = Claim("conv-1", "dev", now);
  ASSERT_TRUE(claimed.has_value());
  domain::ConversationTurn want = first;
  want.Status = domain::kRunRunning;
  want.StartedAt = now;
  EXPECT_EQ(*claimed, want) << "everything but status and start time as before";
  // Read back from the store, because the returned turn alone would not show that the claim was
  // saved.
  EXPECT_EQ(*store_->GetConversationTurn(ctx_, first.ID), want);
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, status FROM conversation_turns ORDER BY id"),
            "turn-msg-a|queued\nturn-msg-b|running\n");

  // Busy now: nothing more until the running turn ends.
  EXPECT_FALSE(Claim("conv-1", "dev").has_value());
  // Ending the turn through a plain update is enough to free the agent; there is no separate
  // release call.
  SetStatus(first.ID, domain::kRunCompleted);
  auto next = Claim("conv-1", "dev");
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->ID, "turn-msg-a");
  // Cancelled ends a turn as completed does, so the empty claim that follows comes from an empty
  // queue and not from a busy agent.
  SetStatus(next->ID, domain::kRunCancelled);
  EXPECT_FALSE(Claim("conv-1", "dev").has_value()) << "no queued turn left";
}

TEST_F(TurnStoreTest, BusyStatusesBlockTheClaimAndOthersDoNot) {
  struct Case {
    std::string_view status;
    bool blocks;
  } cases[] = {
      {domain::kRunRunning, true},    {domain::kRunWaitingPermission, true}, {domain::kRunCancelling, true},
      {domain::kRunQueued, false},    {domain::kRunCompleted, false},        {domain::kRunFailed, false},
      {domain::kRunCancelled, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status));
    // Each case has a conversation of its own; otherwise a busy turn left by one case would block
    // the claims of the next.
    const std::string conv = "conv-" + std::to_string(n++);
    // The older turn carries the status under test and the newer one is queued. With "running"
    // nothing can be claimed, with "failed" the claim passes over the old turn and takes "-new".
    AddTurn(conv + "-old", conv, "dev", At(1), c.status);
    AddTurn(conv + "-new", conv, "dev", At(2));
    auto claimed = Claim(conv, "dev");
    if (c.blocks) {
      EXPECT_FALSE(claimed.has_value());
      // A refused claim must leave the waiting turn queued, so that it can be claimed later.
      EXPECT_EQ(store_->GetConversationTurn(ctx_, "turn-msg-" + conv + "-new")->Status, "queued");
    } else {
      ASSERT_TRUE(claimed.has_value());
      // A queued older turn is itself the one claimed.
      EXPECT_EQ(claimed->ID, "turn-msg-" + conv + (c.status == domain::kRunQueued ? "-old" : "-new"));
    }
  }
}

// Each busy turn matches the claim in only one of conversation and agent. A check on either one
// alone would find the agent busy here and return nothing.
TEST_F(TurnStoreTest, OnlyTheSameAgentInTheSameConversationBlocks) {
  AddTurn("busy-1", "conv-1", "leader", At(1), domain::kRunRunning);  // another agent, same conversation
  AddTurn("busy-2", "conv-2", "dev", At(1), domain::kRunRunning);     // same agent ID, other conversation
  AddTurn("q", "conv-1", "dev", At(2));
  auto claimed = Claim("conv-1", "dev");
  ASSERT_TRUE(claimed.has_value());
  EXPECT_EQ(claimed->ID, "turn-msg-q");
}

// In the last case "b" is 00:00:04 UTC although its own clock, twelve hours ahead, reads 12:00:04;
// it must still come before "a" at 00:00:05.
TEST_F(TurnStoreTest, QueueOrderIsStoredCreationTimeTextThenID) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, base::Time>> turns;  // n, created
    std::vector<std::string> order;
  } cases[] = {
      {"equal times: smaller ID first",
       {{"c", At(5)}, {"a", At(5)}, {"b", At(5)}},
       {"turn-msg-a", "turn-msg-b", "turn-msg-c"}},
      {"earlier time first whatever the IDs",
       {{"a", At(9)}, {"z", At(3)}, {"m", At(3, 1)}},
       {"turn-msg-z", "turn-msg-m", "turn-msg-a"}},
      // The stored text is UTC: an earlier instant made in another zone comes first although its
      // clock reads later.
      {"instants, not clocks",
       {{"a", At(5)}, {"b", base::Time::FromUnix(1740787200 + 4, 0, 12 * 3600)}},
       {"turn-msg-b", "turn-msg-a"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string conv = "conv-" + std::to_string(n++);
    // The conversation is part of the ID because all cases share one table and each of them has a
    // turn "a".
    for (const auto& [id, created] : c.turns) AddTurn(conv + id, conv, "dev", created);
    std::vector<std::string> order;
    // Each claimed turn is completed before the next claim. Left running, it would block the agent
    // and the loop would end after one turn.
    while (auto claimed = Claim(conv, "dev")) {
      order.push_back(claimed->ID);
      SetStatus(claimed->ID, domain::kRunCompleted);
    }
    // Cuts the conversation out again: "turn-msg-conv-0a" loses the six characters after
    // "turn-msg-" and becomes "turn-msg-a".
    for (auto& id : order) id.erase(std::string("turn-msg-").size(), conv.size());
    EXPECT_EQ(order, c.order);
  }
}

TEST_F(TurnStoreTest, ClaimOfAnUndecodableTurnFailsAndClaimsNothing) {
  // The status column says queued, so the claim picks this row, but the JSON record holds a number
  // as its status and cannot be decoded.
  Exec(
      "INSERT INTO conversation_turns VALUES ('turn-bad', 'conv-1', 'dev', 'queued', '{\"status\": 1}', '')");
  auto claimed = store_->ClaimNextConversationTurn(ctx_, "conv-1", "dev", At(1));
  ASSERT_FALSE(claimed);
  // The row must still be queued: a turn marked running without having been handed to a caller
  // would block its agent.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT status FROM conversation_turns"), "queued\n");
}

TEST_F(TurnStoreTest, EndedContextTouchesNothing) {
  AddTurn("1", "conv-1", "dev", At(1));
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  // All four calls run while this list is built, before the first result is checked. StatusOf
  // drops the values of Get and Claim so that every result fits the same type.
  const std::vector<std::pair<std::string, base::Status>> results = {
      {"Create",
       store_->CreateConversationTurnWithMessage(ctx, MakeTurn("turn-msg-2", "conv-1", "dev", At(2)),
                                                 MakeMessage("msg-2", "conv-1", "dev", "user", ""))},
      {"Get", StatusOf(store_->GetConversationTurn(ctx, "turn-msg-1"))},
      {"Update",
       store_->UpdateConversationTurn(ctx, MakeTurn("turn-msg-1", "conv-1", "dev", At(1), "failed"))},
      {"Claim", StatusOf(store_->ClaimNextConversationTurn(ctx, "conv-1", "dev", At(3)))},
  };
  for (const auto& [name, st] : results) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), base::kCanceled));
  }
  // One look covers all the writes: a create would add a row, an update would show failed, and a
  // claim would show running.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, status FROM conversation_turns"), "turn-msg-1|queued\n");
}

// Many tasks claiming for one agent at once: exactly one gets a turn.
TEST_F(TurnStoreTest, ConcurrentClaimsForOneAgentClaimOneTurn) {
  // Ten turns for eight claimers, so a claimer that gets nothing was refused because the agent is
  // busy, not because the queue ran out.
  for (int i = 0; i < 10; ++i) AddTurn(std::to_string(i), "conv-1", "dev", At(i));
  std::atomic<int> claimed{0};
  {
    // The threads are joined when this vector goes out of scope, which is why it has a block of
    // its own before the counts are read.
    std::vector<std::jthread> claimers;
    for (int t = 0; t < 8; ++t) {
      claimers.emplace_back([&] {
        auto r = store_->ClaimNextConversationTurn(ctx_, "conv-1", "dev", At(100));
        ASSERT_TRUE(r) << r.error().Text();
        if (r->has_value()) ++claimed;
      });
    }
  }
  EXPECT_EQ(claimed.load(), 1);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM conversation_turns WHERE status = 'running'"), 1);
}

// Workers that claim, work and finish the turns of one agent: never two busy turns at once, and
// every turn is claimed exactly once, oldest first.
TEST_F(TurnStoreTest, ConcurrentWorkersNeverHoldTwoBusyTurns) {
  constexpr int kTurns = 40;
  for (int i = 0; i < kTurns; ++i) {
    char n[8];
    // Three digits make text order equal number order, which the sorted check at the end relies
    // on: "009" sorts before "010", but "9" would sort after "10".
    std::snprintf(n, sizeof n, "%03d", i);
    AddTurn(n, "conv-1", "dev", At(i));
  }
  // How many workers hold a claimed turn right now; most keeps the highest number ever seen.
  std::atomic<int> holding{0};
  std::atomic<int> most{0};
  std::mutex mu;
  std::vector<std::string> order;
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < 6; ++w) {
      workers.emplace_back([&] {
        // The limit on empty claims makes a worker give up if a turn gets lost, instead of looping
        // forever. It counts over the worker's whole life and is not reset by a successful claim.
        for (int idle = 0; idle < 2000;) {
          auto r = store_->ClaimNextConversationTurn(ctx_, "conv-1", "dev", At(1000));
          ASSERT_TRUE(r) << r.error().Text();
          if (!r->has_value()) {
            {
              std::lock_guard lock(mu);
              // An empty claim means either that another worker is busy or that no turn is left;
              // only the number of turns claimed so far tells the two apart.
              if (order.size() == kTurns) return;
            }
            ++idle;
            std::this_thread::yield();
            continue;
          }
          const int now_holding = ++holding;
          int seen = most.load();
          // Raises most to now_holding unless it is already that high. A failed exchange loads the
          // current value into seen, so the loop ends as soon as another worker has stored as much
          // or more.
          while (now_holding > seen && !most.compare_exchange_weak(seen, now_holding)) {
          }
          {
            std::lock_guard lock(mu);
            // Noted while the turn is still running, so no other worker can claim and note the
            // next one first; the list therefore has the order of the claims.
            order.push_back((*r)->ID);
          }
          domain::ConversationTurn done = **r;
          done.Status = domain::kRunCompleted;
          // After the update another worker may claim at once, and would count two holders if this
          // one had not yet been taken off.
          --holding;  // the work ends before the turn is marked done
          ASSERT_TRUE(store_->UpdateConversationTurn(ctx_, done));
        }
      });
    }
  }
  EXPECT_EQ(most.load(), 1);
  ASSERT_EQ(order.size(), static_cast<size_t>(kTurns));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "claimed oldest first";
  // The sorted check accepts equal neighbours, so a turn claimed twice in a row would pass it; the
  // set shows that all 40 IDs differ.
  EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), static_cast<size_t>(kTurns));
}

}  // namespace
}  // namespace velmar::store
