/*
 * Checks turn history paging at two levels: the pure cursor and selection steps on values in
 * memory, and the store's page operation on conversations in a database. Most store tests write
 * turns one second apart, read a page through the fixture and compare ID lists, so that content
 * and order are checked together. A page's oldest cursor is fed back as the next request's
 * `Before`, which is how older history is reached. The last test uses the pure functions as the
 * reference: run over the whole random history, they must give the page that the store returns.
 */
#include "internal/store/turn_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"

namespace velmar::store {
namespace {

using testing::At;
using testing::MakeEvent;
using testing::MakeMessage;
using testing::MakeRun;
using testing::MakeTurn;

// The padding makes byte order agree with number order up to 999: "turn-005" sorts before
// "turn-030", where "turn-5" would sort after it.
std::string TurnID(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "turn-%03d", n);
  return buf;
}

// Keeps the page's order and any repeated ID, so comparing with an expected list also catches
// swapped or doubled turns.
std::vector<std::string> TurnIDs(const domain::ConversationTurnPage& page) {
  std::vector<std::string> ids;
  for (const auto& snapshot : page.Turns) ids.push_back(snapshot.Turn.ID);
  return ids;
}

// Turn IDs first..last, inclusive.
std::vector<std::string> Range(int first, int last) {
  // Both ends count: Range(71, 120) is 50 IDs, just one page of the default size.
  std::vector<std::string> ids;
  for (int n = first; n <= last; ++n) ids.push_back(TurnID(n));
  return ids;
}

// ---- Cursors and selection, without a database ----

TEST(TurnCursorTest, FormatIsUTCWithTrimmedFraction) {
  struct Case {
    base::Time created;
    std::string want;
  };
  // Trimming at its limits: 120000000 ns loses its seven trailing zeros, a whole second loses the
  // point as well, and a single nanosecond keeps all nine digits.
  const Case cases[] = {
      {At(0, 120000000), "2025-03-01T00:00:00.12Z|turn:t1"},  // made at +08:00, written in UTC
      {At(5), "2025-03-01T00:00:05Z|turn:t1"},
      {At(0, 1), "2025-03-01T00:00:00.000000001Z|turn:t1"},
      {base::Time(), "0001-01-01T00:00:00Z|turn:t1"},
  };
  for (const Case& c : cases) {
    domain::ConversationTurn turn = MakeTurn("t1", "conv-1", "dev", c.created);
    EXPECT_EQ(formatConversationTurnCursor(turn), c.want);
  }
}

TEST(TurnCursorTest, ParseSplitsAtTheFirstBarAndNeedsRFC3339) {
  // 08:00:00.5 at +08:00 is 00:00:00.5 UTC, so the times are compared as instants. The second bar
  // stays in the key, since only the first one splits.
  auto parsed = parseConversationTurnCursor("2025-03-01T08:00:00.5+08:00|turn:a|b");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->Time.Equal(At(0, 500000000)));
  EXPECT_EQ(parsed->Key, "turn:a|b");

  // The first three have no bar. The others have one, but before it stand a word, a time with a
  // space in place of the "T", and a time without an offset.
  for (std::string_view bad : {"", "turn:a", "2025-03-01T00:00:00Z", "yesterday|turn:a",
                               "2025-03-01 00:00:00Z|turn:a", "2025-03-01T00:00:00|turn:a"}) {
    EXPECT_FALSE(parseConversationTurnCursor(bad)) << bad;
  }
}

TEST(TurnCursorTest, ATurnIsNeverBeforeItsOwnCursor) {
  const domain::ConversationTurn a = MakeTurn("a", "conv-1", "dev", At(1));
  const domain::ConversationTurn b = MakeTurn("b", "conv-1", "dev", At(1));
  const domain::ConversationTurn earlier = MakeTurn("z", "conv-1", "dev", At(0, 999999999));
  // Going through format and parse tests the pair as paging uses it: turn a becomes 00:00:01Z with
  // the key "turn:a".
  auto cursor_a = *parseConversationTurnCursor(formatConversationTurnCursor(a));
  auto cursor_b = *parseConversationTurnCursor(formatConversationTurnCursor(b));
  // a and b share an instant, so the keys decide: "turn:a" sorts before "turn:b", and only a is
  // before b's cursor. The comparison is strict; otherwise each older page would begin by
  // repeating the turn its cursor was taken from.
  EXPECT_FALSE(turnBeforeCursor(cursor_a.Time, cursor_a.Key, a));
  EXPECT_FALSE(turnBeforeCursor(cursor_a.Time, cursor_a.Key, b));
  EXPECT_TRUE(turnBeforeCursor(cursor_b.Time, cursor_b.Key, a));
  EXPECT_FALSE(turnBeforeCursor(cursor_b.Time, cursor_b.Key, b));
  // An earlier instant wins whatever the ID.
  EXPECT_TRUE(turnBeforeCursor(cursor_a.Time, cursor_a.Key, earlier));
}

TEST(SelectTurnPageTest, SortsByInstantNotByOffsetOrInsertion) {
  // The same instant written at two offsets is one instant; ties go by ID.
  std::vector<domain::ConversationTurn> turns = {
      MakeTurn("c", "conv-1", "dev", At(2)),
      MakeTurn("b", "conv-1", "dev", At(1).UTC()),
      MakeTurn("a", "conv-1", "dev", At(1)),
  };
  // All finished, so the rule that adds unfinished turns has no part in the order seen here.
  for (auto& t : turns) t.Status = domain::kRunCompleted;
  TurnPageSelection selection = selectConversationTurnPage(turns, 10, "", "");
  std::vector<std::string> ids;
  for (const auto& t : selection.Turns) ids.push_back(t.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  // The cursors come from the sorted ends, not from the input, where c stood first; a's time was
  // made at +08:00 and is still written with "Z".
  EXPECT_EQ(selection.Info.OldestCursor, "2025-03-01T00:00:01Z|turn:a");
  EXPECT_EQ(selection.Info.NewestCursor, "2025-03-01T00:00:02Z|turn:c");
}

// ---- The operation ----

class TurnPageTest : public testing::StoreFixture {
 protected:
  // Tests page through conv-1; conv-2 is there for rows that must not leak into its pages.
  void SetUp() override {
    StoreFixture::SetUp();
    CreateConversation("conv-1");
    CreateConversation("conv-2");
  }

  // Turn n of agent, created at second n, with its trigger message "msg-<turn>".
  void AddTurn(int n, const std::string& agent = "dev", std::string_view status = domain::kRunCompleted,
               const std::string& conv = "conv-1") {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the turn
    // missing. Since turn n is created at second n, its cursor can be worked out by hand: turn 71
    // is at 00:01:11.
    const std::string id = TurnID(n);
    auto st =
        store_->CreateConversationTurnWithMessage(ctx_, MakeTurn(id, conv, agent, At(n), status),
                                                  MakeMessage("msg-" + id, conv, agent, "user", "", At(n)));
    ASSERT_TRUE(st) << st.error().Text();
  }

  // Returns a value, so it cannot use ASSERT: a failed read is recorded and the caller gets an
  // empty page. Tests that expect an error call the store directly instead.
  domain::ConversationTurnPage Page(domain::ConversationTurnPageOptions options,
                                    const std::string& conv = "conv-1") {
    auto page = store_->ListConversationTurnPage(ctx_, conv, options);
    EXPECT_TRUE(page) << page.error().Text();
    return page.value_or(domain::ConversationTurnPage{});
  }
};

TEST_F(TurnPageTest, LimitsAreClampedToTheDefaultAndTheMaximum) {
  // More than the maximum of 100, so even the largest page leaves older turns behind and
  // HasMoreBefore holds in every case.
  for (int n = 1; n <= 120; ++n) AddTurn(n);
  struct Case {
    int64_t limit;
    size_t turns;
    int64_t applied;
  };
  for (const Case& c : {Case{0, 50, 50}, Case{-3, 50, 50}, Case{1, 1, 1}, Case{100, 100, 100},
                        Case{101, 100, 100}, Case{100000, 100, 100}}) {
    // The page reports the limit that was applied, not the one asked for: 101 comes back as 100,
    // and -3 as 50.
    const auto page = Page({.Limit = c.limit});
    EXPECT_EQ(page.Turns.size(), c.turns) << c.limit;
    EXPECT_EQ(page.PageInfo.TurnLimit, c.applied) << c.limit;
    EXPECT_TRUE(page.PageInfo.HasMoreBefore) << c.limit;
  }
}

TEST_F(TurnPageTest, CursorsLeadThroughOlderPagesUntilNoneRemain) {
  for (int n = 1; n <= 120; ++n) AddTurn(n);
  // Of 120 turns the last 50 are 71 to 120.
  const auto first = Page({});
  EXPECT_EQ(TurnIDs(first), Range(71, 120));
  EXPECT_TRUE(first.PageInfo.HasMoreBefore);
  EXPECT_EQ(first.PageInfo.OldestCursor, "2025-03-01T00:01:11Z|turn:turn-071");
  EXPECT_EQ(first.PageInfo.NewestCursor, "2025-03-01T00:02:00Z|turn:turn-120");

  // A cursor excludes its own turn, so this page ends at 70, right below the first one, and starts
  // at 70 - 50 + 1 = 21: no turn is lost or shown twice.
  const auto second = Page({.Before = first.PageInfo.OldestCursor});
  EXPECT_EQ(TurnIDs(second), Range(21, 70));
  EXPECT_TRUE(second.PageInfo.HasMoreBefore);

  // Only 20 turns are older than turn 21, fewer than the limit, so nothing remains before this
  // page.
  const auto third = Page({.Before = second.PageInfo.OldestCursor});
  EXPECT_EQ(TurnIDs(third), Range(1, 20));
  EXPECT_FALSE(third.PageInfo.HasMoreBefore);

  // Nothing is older than turn 1. A cursor that parses but has nothing before it gives an empty
  // page and does not fall back to the newest one, as a malformed cursor does.
  const auto past_the_end = Page({.Before = third.PageInfo.OldestCursor});
  EXPECT_TRUE(past_the_end.Turns.empty());
  EXPECT_EQ(past_the_end.PageInfo.OldestCursor, "");
  EXPECT_EQ(past_the_end.PageInfo.NewestCursor, "");
  EXPECT_FALSE(past_the_end.PageInfo.HasMoreBefore);
}

TEST_F(TurnPageTest, UnfinishedTurnsJoinTheNewestPageInTheirPlace) {
  for (int n = 1; n <= 120; ++n) {
    // Turns 5 and 30 are unfinished, 31 and 40 have ended without success. All four lie outside
    // the newest window of 71 to 120, so the page shows which statuses count as unfinished.
    std::string_view status = domain::kRunCompleted;
    if (n == 5) status = domain::kRunQueued;
    if (n == 30) status = domain::kRunWaitingPermission;
    if (n == 31) status = domain::kRunFailed;
    if (n == 40) status = domain::kRunCancelled;
    AddTurn(n, "dev", status);
  }
  const auto newest = Page({});
  // 52 turns with a limit of 50: the limit bounds the window, not the turns that join it.
  std::vector<std::string> want = {TurnID(5), TurnID(30)};
  for (const auto& id : Range(71, 120)) want.push_back(id);
  EXPECT_EQ(TurnIDs(newest), want);
  // The cursors are those of the window alone.
  EXPECT_EQ(newest.PageInfo.OldestCursor, "2025-03-01T00:01:11Z|turn:turn-071");
  // Turns 1 to 70 are still to come. If the oldest cursor were that of turn 5, the next page would
  // hold turns 1 to 4, and most of those up to 70 would never be reached.
  EXPECT_TRUE(newest.PageInfo.HasMoreBefore);

  // Older pages are plain windows: the queued turn shows again only where its window holds it.
  const auto second = Page({.Before = newest.PageInfo.OldestCursor});
  EXPECT_EQ(TurnIDs(second), Range(21, 70));
  // Turn 5 comes up for the second time here, as turn 30 did on the page before, so a turn ID is
  // not unique across pages.
  const auto third = Page({.Before = second.PageInfo.OldestCursor});
  EXPECT_EQ(TurnIDs(third), Range(1, 20));
}

TEST_F(TurnPageTest, AMalformedCursorGivesTheNewestPage) {
  // The window is 11 to 60, and the running turn 2 joins it: 51 turns. That extra turn marks the
  // newest page, since a page read from a cursor that parses would not add it.
  for (int n = 1; n <= 60; ++n) AddTurn(n, "dev", n == 2 ? domain::kRunRunning : domain::kRunCompleted);
  const std::vector<std::string> newest = TurnIDs(Page({}));
  ASSERT_EQ(newest.size(), 51u);
  EXPECT_EQ(newest.front(), TurnID(2));
  // Three of these have no bar; the other two have a bar but only a date, or nothing at all,
  // before it. Each must give the same list as a request without a cursor, not an error.
  for (const std::string bad : {"garbage", "turn:turn-030", "2025-03-01|turn:turn-030",
                                "2025-03-01T00:00:30Z turn:turn-030", "|turn:turn-030"}) {
    EXPECT_EQ(TurnIDs(Page({.Before = bad})), newest) << bad;
  }
}

TEST_F(TurnPageTest, EqualCreationTimesAreOrderedByID) {
  auto add = [&](const std::string& id) {
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, MakeTurn(id, "conv-1", "dev", At(7), domain::kRunCompleted),
        MakeMessage("msg-" + id, "conv-1", "dev", "user", "", At(7))));
  };
  // b goes in first, so insertion order cannot pass for ID order.
  add("turn-b");
  add("turn-a");
  EXPECT_EQ(TurnIDs(Page({})), (std::vector<std::string>{"turn-a", "turn-b"}));
  // turn-b has the same instant but a greater key, and turn-a is not before its own cursor, so
  // nothing is left. The cursor of turn-b below is written at +08:00, yet names the same instant
  // and still finds turn-a.
  EXPECT_TRUE(Page({.Before = "2025-03-01T00:00:07Z|turn:turn-a"}).Turns.empty());
  EXPECT_EQ(TurnIDs(Page({.Before = "2025-03-01T08:00:07+08:00|turn:turn-b"})),
            (std::vector<std::string>{"turn-a"}));
}

TEST_F(TurnPageTest, SnapshotsHoldTheirOwnRunsAndItemsInOrder) {
  AddTurn(1);
  AddTurn(2);
  AddTurn(3, "leader");
  // Turn 1: two runs created in reverse ID order, each with events; turn 2: nothing but its message.
  ASSERT_TRUE(
      store_->CreateRun(ctx_, MakeRun("run-b", "conv-1", "dev", TurnID(1), domain::kRunFailed, At(10))));
  ASSERT_TRUE(
      store_->CreateRun(ctx_, MakeRun("run-a", "conv-1", "dev", TurnID(1), domain::kRunCompleted, At(11))));
  ASSERT_TRUE(store_->CreateRun(
      ctx_, MakeRun("run-c", "conv-1", "leader", TurnID(3), domain::kRunCompleted, At(12))));
  // evt-2 is appended before evt-1 although its time and ID are both greater. Entries must follow
  // this append order, while runs go by creation time: run-b at second 10 comes before run-a at
  // 11.
  ASSERT_TRUE(store_->AppendEvent(ctx_, MakeEvent("evt-2", "run-a", "conv-1", "run.started", At(11))));
  ASSERT_TRUE(store_->AppendEvent(ctx_, MakeEvent("evt-1", "run-b", "conv-1", "run.failed", At(10))));
  ASSERT_TRUE(store_->AppendEvent(ctx_, MakeEvent("evt-3", "run-c", "conv-1", "run.started", At(12))));
  // A stream entry elsewhere in the conversation raises the event cursor, not any snapshot.
  ASSERT_TRUE(
      store_->AddMessage(ctx_, MakeMessage("msg-loose", "conv-1", "dev", "user", "turn-gone", At(20))));
  // Written last and in the other conversation, so neither this turn nor its entry may show in
  // conv-1's page or event cursor.
  AddTurn(4, "dev", domain::kRunCompleted, "conv-2");

  const auto page = Page({});
  // An ASSERT, because the code below indexes into the page's turns.
  ASSERT_EQ(TurnIDs(page), (std::vector<std::string>{TurnID(1), TurnID(2), TurnID(3)}));
  const auto& first = page.Turns[0];
  ASSERT_EQ(first.Runs.size(), 2u);
  EXPECT_EQ(first.Runs[0].ID, "run-b");
  EXPECT_EQ(first.Runs[1].ID, "run-a");
  ASSERT_EQ(first.Items.size(), 3u);
  EXPECT_EQ(first.Items[0].ID, "item-msg-" + TurnID(1));
  EXPECT_EQ(first.Items[1].ID, "item-evt-2");
  EXPECT_EQ(first.Items[2].ID, "item-evt-1");
  EXPECT_LT(first.Items[0].Sequence, first.Items[1].Sequence);
  EXPECT_LT(first.Items[1].Sequence, first.Items[2].Sequence);
  // An entry's sequence is that of its row's column, the same numbers the event cursor is taken
  // from.
  EXPECT_EQ(first.Items[1].Sequence,
            QueryInt("SELECT sequence FROM conversation_items WHERE id = 'item-evt-2'"));

  EXPECT_TRUE(page.Turns[1].Runs.empty());
  EXPECT_EQ(page.Turns[1].Items.size(), 1u);
  EXPECT_EQ(page.Turns[2].Runs.size(), 1u);

  // The largest sequence belongs to the loose message: its turn does not exist, so no snapshot
  // holds it, yet it moves the cursor.
  const int64_t conv1_max =
      QueryInt("SELECT MAX(sequence) FROM conversation_items WHERE conversation_id = 'conv-1'");
  EXPECT_EQ(page.EventCursor, conv1_max);
  EXPECT_EQ(page.EventCursor,
            QueryInt("SELECT sequence FROM conversation_items WHERE id = 'item-msg-loose'"));

  // One agent: only its turns and runs, but the event cursor still covers the whole conversation.
  const auto leader = Page({.AgentID = "leader"});
  ASSERT_EQ(TurnIDs(leader), (std::vector<std::string>{TurnID(3)}));
  EXPECT_EQ(leader.Turns[0].Runs.size(), 1u);
  EXPECT_EQ(leader.EventCursor, conv1_max);
  // An agent without turns in an existing conversation gives an empty page, not an error.
  const auto nobody = Page({.AgentID = "designer"});
  EXPECT_TRUE(nobody.Turns.empty());
  EXPECT_EQ(nobody.EventCursor, conv1_max);
}

TEST_F(TurnPageTest, AConversationWithoutTurnsHasAnEmptyPage) {
  // The page of a conversation without turns is a success that still reports the applied limit of
  // 50, with an event cursor of 0.
  const auto empty = Page({});
  EXPECT_TRUE(empty.Turns.empty());
  EXPECT_EQ(empty.PageInfo.OldestCursor, "");
  EXPECT_FALSE(empty.PageInfo.HasMoreBefore);
  EXPECT_EQ(empty.PageInfo.TurnLimit, 50);
  EXPECT_EQ(empty.EventCursor, 0);

  // A message without a turn has no stream entry; one with a turn ID has, and counts.
  ASSERT_TRUE(store_->AddMessage(ctx_, MakeMessage("msg-1", "conv-1", "dev", "user", "turn-x", At(1))));
  EXPECT_EQ(Page({}).EventCursor, QueryInt("SELECT MAX(sequence) FROM conversation_items"));
}

TEST_F(TurnPageTest, Failures) {
  AddTurn(1);
  // Whatever the agent filter, a missing conversation is an error and not an empty page.
  for (const std::string agent : {"", "dev"}) {
    auto missing = store_->ListConversationTurnPage(ctx_, "conv-missing", {.AgentID = agent});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(base::Is(missing.error(), ErrNotFound)) << missing.error().Text();
  }
  // The conversation exists, so the failure can only come from the context.
  auto cancelled = store_->ListConversationTurnPage(testing::CancelledContext(), "conv-1", {});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Text(), "context canceled");

  // A row that does not decode fails the page as a whole, and the read leaves no transaction open.
  ASSERT_TRUE(
      store_->CreateRun(ctx_, MakeRun("run-1", "conv-1", "dev", TurnID(1), domain::kRunCompleted, At(2))));
  // The first value is not JSON at all; the second is, but has a number where the ID is a string.
  // Both replace the run that belongs to the page's only turn.
  for (const char* bad :
       {"UPDATE runs SET value_json = 'not json'", "UPDATE runs SET value_json = '{\"id\": 7}'"}) {
    Exec(bad);
    EXPECT_FALSE(store_->ListConversationTurnPage(ctx_, "conv-1", {})) << bad;
  }
  AddTurn(2);  // a write after the failed read proves the connection is usable
  // With the broken run gone the page reads again, both turns included.
  Exec("DELETE FROM runs");
  EXPECT_EQ(TurnIDs(Page({})), (std::vector<std::string>{TurnID(1), TurnID(2)}));
}

// The page is read from the newest turns and the unfinished ones only; it must be the page that the
// choice among all the conversation's turns, runs and entries gives. A random history with equal
// times, times at two offsets, every status, several agents, runs and entries is paged through with
// every limit and agent filter, and probed with cursors of every kind.
TEST_F(TurnPageTest, PagesAreThoseChosenAmongTheWholeHistory) {
  // The fixed seed gives the same history on each run, so a mismatch can be reproduced.
  std::mt19937 random(12);
  const std::vector<std::string> agents = {"dev", "leader", "qa"};
  // The three finished statuses must stay in front, because the choice below uses `random() % 3`
  // as an index. Three quarters of the turns take one of those and the rest take any of the eight:
  // 3/4 + 1/4 * 3/8, about 84% finished.
  const std::vector<std::string_view> statuses = {domain::kRunCompleted,  domain::kRunFailed,
                                                  domain::kRunCancelled,  domain::kRunQueued,
                                                  domain::kRunRunning,    domain::kRunWaitingPermission,
                                                  domain::kRunCancelling, "paused"};
  std::vector<domain::ConversationTurn> turns;
  int runs_made = 0;
  for (int n = 0; n < 120; ++n) {
    // 60 seconds with three fractions make 180 possible instants for 120 turns, so ties, which the
    // ID must settle, are to be expected.
    base::Time created =
        At(static_cast<int64_t>(random() % 60), static_cast<int32_t>(random() % 3) * 250000000);
    // The other half keep +08:00, so equal instants can differ as text.
    if (random() % 2 == 0) created = created.UTC();
    // Mostly finished, as a real history is.
    const std::string_view status =
        random() % 4 != 0 ? statuses[random() % 3] : statuses[random() % statuses.size()];
    const std::string agent = agents[random() % agents.size()];
    // The random part keeps ID order apart from insertion order; the trailing n keeps IDs unique
    // when the random part repeats.
    const std::string id = "turn-" + std::to_string(random() % 100000) + "-" + std::to_string(n);
    domain::ConversationTurn turn = MakeTurn(id, "conv-1", agent, created, status);
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, turn, MakeMessage("msg-" + id, "conv-1", agent, "user", "", created)));
    turns.push_back(turn);
    // Counts down, so of two runs the later one, at +2 seconds, is written first with the smaller
    // number, and neither insertion nor ID order gives the right one.
    for (int r = static_cast<int>(random() % 3); r > 0; --r) {
      const std::string run_id = "run-" + std::to_string(runs_made++);
      ASSERT_TRUE(store_->CreateRun(
          ctx_, MakeRun(run_id, "conv-1", agent, id, status, created.Add(std::chrono::seconds(r)))));
      ASSERT_TRUE(
          store_->AppendEvent(ctx_, MakeEvent("evt-" + run_id, run_id, "conv-1", "run.started", created)));
    }
  }
  // A run of a turn of another conversation, and one without a turn.
  AddTurn(500, "dev", domain::kRunCompleted, "conv-2");
  ASSERT_TRUE(store_->CreateRun(
      ctx_, MakeRun("run-other", "conv-2", "dev", TurnID(500), domain::kRunCompleted, At(1))));
  ASSERT_TRUE(
      store_->CreateRun(ctx_, MakeRun("run-loose", "conv-1", "dev", "", domain::kRunCompleted, At(1))));

  // Runs and entries are read once, after the last write; the comparisons below only read, so the
  // lists stay valid for all of them.
  auto all_runs = store_->ListRunsByConversation(ctx_, "conv-1");
  ASSERT_TRUE(all_runs);
  std::vector<domain::ConversationItem> all_items;
  for (const domain::ConversationTurn& t : turns) {
    ASSERT_TRUE(store_->WithConnection(ctx_, [&](Connection& conn) {
      return conn.Query("SELECT sequence, value_json FROM conversation_items WHERE turn_id = ?", {t.ID},
                        [&](const Row& row) -> base::Status {
                          auto item = base::FromJsonText<domain::ConversationItem>(row.TextView(1));
                          if (!item) return base::Fail(item.error());
                          // The sequence is taken from the column, since the snapshot builder
                          // orders entries by it and the comparison identifies them by it.
                          item->Sequence = row.Int64(0);
                          all_items.push_back(std::move(*item));
                          return base::Ok();
                        });
    }));
  }

  auto expect_same = [&](const domain::ConversationTurnPageOptions& options,
                         const std::string& what) -> domain::ConversationTurnPageInfo {
    // The snapshot builder takes no agent, so its runs are filtered here; the turns are filtered
    // by the selection.
    std::vector<domain::Run> runs;
    for (const domain::Run& run : *all_runs) {
      if (options.AgentID.empty() || run.AgentID == options.AgentID) runs.push_back(run);
    }
    const TurnPageSelection want =
        selectConversationTurnPage(turns, options.Limit, options.Before, options.AgentID);
    const auto want_snapshots = buildConversationTurnSnapshots(runs, all_items, want);
    const domain::ConversationTurnPage got = Page(options);
    EXPECT_EQ(got.PageInfo.OldestCursor, want.Info.OldestCursor) << what;
    EXPECT_EQ(got.PageInfo.NewestCursor, want.Info.NewestCursor) << what;
    EXPECT_EQ(got.PageInfo.HasMoreBefore, want.Info.HasMoreBefore) << what;
    EXPECT_EQ(got.PageInfo.TurnLimit, want.Info.TurnLimit) << what;
    EXPECT_EQ(got.EventCursor,
              QueryInt("SELECT MAX(sequence) FROM conversation_items WHERE conversation_id = 'conv-1'"))
        << what;
    EXPECT_EQ(got.Turns.size(), want_snapshots.size()) << what;
    // The EXPECT above does not stop the lambda, so this return keeps the loop from indexing past
    // the shorter list.
    if (got.Turns.size() != want_snapshots.size()) return got.PageInfo;
    for (size_t i = 0; i < want_snapshots.size(); ++i) {
      const auto& g = got.Turns[i];
      const auto& w = want_snapshots[i];
      EXPECT_EQ(g.Turn.ID, w.Turn.ID) << what << " #" << i;
      std::vector<std::string> got_runs, want_runs;
      for (const auto& r : g.Runs) got_runs.push_back(r.ID);
      for (const auto& r : w.Runs) want_runs.push_back(r.ID);
      EXPECT_EQ(got_runs, want_runs) << what << " #" << i;
      std::vector<int64_t> got_items, want_items;
      for (const auto& item : g.Items) got_items.push_back(item.Sequence);
      for (const auto& item : w.Items) want_items.push_back(item.Sequence);
      EXPECT_EQ(got_items, want_items) << what << " #" << i;
    }
    return got.PageInfo;
  };

  for (const std::string agent : {"", "dev", "qa", "nobody"}) {
    // 0 stands for the default of 50 and 500 is cut to 100; 6 gives the longest walks, up to 20
    // pages for 120 turns.
    for (int64_t limit : {6, 20, 0, 500}) {
      domain::ConversationTurnPageOptions options{.Limit = limit, .AgentID = agent};
      // Far above those 20 pages: the bound only ends a walk whose cursor does not move on.
      for (int page = 0; page < 200; ++page) {
        const std::string what =
            "agent " + agent + " limit " + std::to_string(limit) + " page " + std::to_string(page);
        const domain::ConversationTurnPageInfo info = expect_same(options, what);
        // After a mismatch the next cursor means little, so the walk stops. HasFailure covers the
        // whole test, so each later combination then reads just one page.
        if (!info.HasMoreBefore || ::testing::Test::HasFailure()) break;
        options.Before = info.OldestCursor;
      }
    }
  }

  // Cursors of every kind: of a turn, at its time with other keys, between times, at other offsets,
  // outside the times a turn can have, and ones that do not parse.
  std::vector<std::string> cursors = {"",
                                      "garbage",
                                      "2025-03-01T00:00:00Z",
                                      "0000-12-31T23:00:00-02:00|turn:",
                                      "0001-01-01T00:00:00Z|turn:",
                                      "9999-12-31T23:59:59-23:59|turn:",
                                      "2025-03-01T08:00:30.1+08:00|turn:"};
  for (int i = 0; i < 12; ++i) {
    const domain::ConversationTurn& t = turns[random() % turns.size()];
    const std::string own = formatConversationTurnCursor(t);
    const std::string time = own.substr(0, own.find('|'));
    // At the turn's own instant the key decides: "turn:" sorts before every turn there and leaves
    // them all out, the ID with an added "x" lets the turn itself in, and "zzz" lets in every turn
    // of that instant. The last form is the turn's own cursor written at -05:00.
    cursors.insert(cursors.end(),
                   {own, time + "|turn:", time + "|turn:" + t.ID + "x", time + "|zzz", time + "|",
                    t.CreatedAt.In(-5 * 3600).FormatRFC3339Nano() + "|turn:" + t.ID});
  }
  // In UTC the cursor of year 0000 falls at 01:00 on the first day of year 1, and the one of 9999
  // falls in year 10000, so comparing times by their text would not do for them.
  for (const std::string& cursor : cursors) {
    for (const std::string agent : {"", "leader"}) {
      expect_same({.Limit = 5, .Before = cursor, .AgentID = agent}, "cursor " + cursor + " agent " + agent);
    }
  }
}

}  // namespace
}  // namespace velmar::store
