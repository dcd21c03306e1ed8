/*
 * Drives the SQLite agent inbox through enqueue, look-up, claim, acknowledge and release, checking
 * both the returned batches and the rows left in the database. Most tests pass the current moment
 * in as an argument, so due times and claim lapses are reached by choosing a time, not by waiting.
 * Where an operation must change nothing, a text dump of the database is taken before and after
 * and the two are compared. The last tests run threads against the same entries and check that
 * claims stay exclusive and settlements whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/json.h"
#include "internal/domain/agent_inbox.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"

namespace velmar::store {
namespace {

using testing::At;
using testing::RunSqliteCli;

// Keeps the order of the batch, so comparing the result with a list checks the claim order as well
// as the contents.
std::vector<std::string> EntryIDs(const domain::AgentInboxBatch& batch) {
  std::vector<std::string> ids;
  for (const auto& e : batch.Entries) ids.push_back(e.ID);
  return ids;
}

// Fixture with short forms of the store calls, defaulting to the "steer" inbox of agent dev in
// conv-1, so that a test names only what differs.
class InboxTest : public testing::StoreFixture {
 protected:
  // Enqueue, look-up and claim all refuse an unknown conversation, so the two that the tests use
  // must exist first. conv-missing is left out on purpose.
  void SetUp() override {
    StoreFixture::SetUp();
    CreateConversation("conv-1");
    CreateConversation("conv-2");
  }

  // AvailableAt stays unset, so enqueueing sets it to the creation time: an entry created At(1) is
  // due from At(1) on. A test that needs a later due time sets the field itself.
  domain::AgentInboxMessage Entry(const std::string& id, base::Time created, std::string_view mode = "steer",
                                  const std::string& agent = "dev", const std::string& conv = "conv-1") {
    return {.ID = id,
            .ConversationID = conv,
            .AgentID = agent,
            .Role = std::string(domain::kRoleUser),
            .Content = "注意 " + id,
            .Source = std::string(domain::kInboxSourceHumanSteer),
            .Mode = std::string(mode),
            .CreatedAt = created};
  }
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with the failure
  // recorded.
  void Enqueue(const domain::AgentInboxMessage& entry) {
    auto st = store_->EnqueueAgentInboxMessage(ctx_, entry);
    ASSERT_TRUE(st) << st.error().Text();
  }
  // A failed claim is recorded as a test failure and then read as an empty batch. Tests that
  // expect a claim to fail therefore call the store directly.
  domain::AgentInboxBatch Claim(base::Time now, std::string_view mode = "steer",
                                const std::string& agent = "dev", const std::string& conv = "conv-1") {
    auto batch = store_->ClaimAgentInboxMessages(ctx_, conv, agent, mode, now);
    EXPECT_TRUE(batch) << batch.error().Text();
    return batch.value_or(domain::AgentInboxBatch{});
  }
  // An error also reads as false, but the EXPECT has already failed the test by then, so
  // EXPECT_FALSE(Has(...)) cannot pass on an error.
  bool Has(base::Time now, std::string_view mode = "steer", const std::string& agent = "dev",
           const std::string& conv = "conv-1") {
    auto has = store_->HasAgentInboxMessages(ctx_, conv, agent, mode, now);
    EXPECT_TRUE(has) << has.error().Text();
    return has.value_or(false);
  }
  // The database as SQL text. Equal dumps before and after a call show that it left no trace in
  // any table.
  std::string Dump() { return RunSqliteCli(db_path(), ".dump"); }
};

TEST_F(InboxTest, EnqueueFillsInTheDefaultsAndTheEntryIsDueAtOnce) {
  // The empty ID and the zero creation time are what make the store fill in its defaults.
  domain::AgentInboxMessage entry = Entry("", base::Time());
  entry.EmployeeID = "emp-dev";
  // The two readings bracket the moment at which the store stamps the entry, so its creation time
  // can be checked without being known exactly.
  const base::Time before = base::Time::Now();
  Enqueue(entry);
  const base::Time after = base::Time::Now();

  auto batch = Claim(after.UTC());
  ASSERT_EQ(batch.Entries.size(), 1u);
  const domain::AgentInboxMessage& got = batch.Entries[0];
  EXPECT_EQ(got.ID.rfind("inbox-", 0), 0u);
  // Six characters for "inbox-" and 24 for the generated part.
  EXPECT_EQ(got.ID.size(), 6u + 24u);
  EXPECT_EQ(got.CreatedAt.OffsetSeconds(), 0);
  EXPECT_FALSE(got.CreatedAt.Before(before));
  EXPECT_FALSE(got.CreatedAt.After(after));
  EXPECT_EQ(got.AvailableAt, got.CreatedAt);
  // Enqueue writes these columns beside the JSON, and the due query filters on some of them, so
  // they are checked on their own. The last one is a comparison that yields 1 when both times were
  // stored as the same text.
  EXPECT_EQ(RunSqliteCli(db_path(),
                         "SELECT conversation_id, agent_id, employee_id, role, source, mode, "
                         "available_at = created_at FROM agent_inbox_messages"),
            "conv-1|dev|emp-dev|user|human_steer|steer|1\n");
}

TEST_F(InboxTest, AnEntryIsDueOnlyFromItsAvailableTime) {
  domain::AgentInboxMessage later = Entry("inbox-later", At(1));
  later.AvailableAt = At(100);
  Enqueue(later);
  // The query compares times as stored text, so a difference of a single nanosecond has to survive
  // the formatting.
  const base::Time just_before = At(100).Add(-std::chrono::nanoseconds(1));
  EXPECT_FALSE(Has(just_before));
  EXPECT_TRUE(Claim(just_before).Entries.empty());
  EXPECT_TRUE(Has(At(100)));
  EXPECT_EQ(EntryIDs(Claim(At(100).UTC())), (std::vector<std::string>{"inbox-later"}));
}

// inbox-2b and inbox-2a share the instant At(2), so the ID decides between them: 2a comes first
// although it was queued last.
TEST_F(InboxTest, AClaimTakesEveryDueEntryOnceOldestFirst) {
  Enqueue(Entry("inbox-3", At(3)));
  Enqueue(Entry("inbox-2b", At(2)));
  Enqueue(Entry("inbox-1", At(1)));
  Enqueue(Entry("inbox-2a", At(2).UTC()));
  const base::Time now = At(10).UTC();

  const domain::AgentInboxBatch first = Claim(now);
  EXPECT_EQ(first.ClaimID.rfind("inbox-claim-", 0), 0u);
  EXPECT_EQ(first.Mode, "steer");
  EXPECT_EQ(EntryIDs(first), (std::vector<std::string>{"inbox-1", "inbox-2a", "inbox-2b", "inbox-3"}));
  for (const auto& e : first.Entries) {
    EXPECT_EQ(e.ClaimID, first.ClaimID);
    EXPECT_EQ(e.ClaimedAt, now);
  }
  // The claim must also be in the stored JSON, since that is where a later claim or settlement
  // looks for it.
  EXPECT_EQ(
      QueryInt("SELECT COUNT(*) FROM agent_inbox_messages WHERE json_extract(value_json, '$.claimId') = ?",
               {first.ClaimID}),
      4);

  // The same moment again: all four entries are now held, so the batch carries its mode but no
  // claim ID and no entries.
  const domain::AgentInboxBatch second = Claim(now);
  EXPECT_EQ(second, (domain::AgentInboxBatch{.Mode = "steer"}));
  EXPECT_FALSE(Has(now));
}

// The five entries share one creation time and differ only in mode, agent or conversation. The
// claim may take just the first, and the four look-ups after it show that the others are still
// free.
TEST_F(InboxTest, ModesAgentsAndConversationsAreSeparateInboxes) {
  Enqueue(Entry("inbox-steer", At(1), "steer"));
  Enqueue(Entry("inbox-queued", At(1), "queued"));
  Enqueue(Entry("inbox-silent", At(1), "silent"));
  Enqueue(Entry("inbox-leader", At(1), "steer", "leader"));
  Enqueue(Entry("inbox-conv2", At(1), "steer", "dev", "conv-2"));
  EXPECT_EQ(EntryIDs(Claim(At(5))), (std::vector<std::string>{"inbox-steer"}));
  EXPECT_TRUE(Has(At(5), "queued"));
  EXPECT_TRUE(Has(At(5), "silent"));
  EXPECT_TRUE(Has(At(5), "steer", "leader"));
  EXPECT_TRUE(Has(At(5), "steer", "dev", "conv-2"));
}

TEST_F(InboxTest, AClaimLapsesAfterFiveMinutesExactly) {
  Enqueue(Entry("inbox-1", At(1)));
  Enqueue(Entry("inbox-2", At(2)));
  const base::Time claimed_at = At(10).UTC();
  const domain::AgentInboxBatch old_claim = Claim(claimed_at);
  ASSERT_EQ(old_claim.Entries.size(), 2u);

  // A claim holds while its claim time plus the lapse is after now. At exactly that sum it no
  // longer does, so the two moments tested lie one nanosecond apart.
  const base::Time lapse = claimed_at.Add(domain::kAgentInboxClaimLapse);
  const base::Time not_yet = lapse.Add(-std::chrono::nanoseconds(1));
  EXPECT_FALSE(Has(not_yet));
  EXPECT_TRUE(Claim(not_yet).Entries.empty());

  // A look-up judges the lapse on its decoded copy and writes nothing, so the old claim is still
  // in the rows when the next claim replaces it.
  EXPECT_TRUE(Has(lapse));
  const domain::AgentInboxBatch new_claim = Claim(lapse);
  EXPECT_NE(new_claim.ClaimID, old_claim.ClaimID);
  EXPECT_EQ(EntryIDs(new_claim), (std::vector<std::string>{"inbox-1", "inbox-2"}));

  // The old claim no longer holds anything: settling it changes nothing.
  const std::string before = Dump();
  ASSERT_TRUE(store_->AckAgentInboxClaim(ctx_, old_claim.ClaimID));
  ASSERT_TRUE(store_->ReleaseAgentInboxClaim(ctx_, old_claim.ClaimID));
  EXPECT_EQ(Dump(), before);
  ASSERT_TRUE(store_->AckAgentInboxClaim(ctx_, new_claim.ClaimID));
  EXPECT_EQ(CountRows("agent_inbox_messages"), 0);
}

// The store's own "now" comes from its clock: an entry queued without times is stamped by it, and
// the lapse is crossed by moving the clock, not by waiting.
TEST(InboxClockTest, AClaimLapsesWhenTheInjectedClockPassesFiveMinutes) {
  testing::TempDir dir;
  // The clock moves only through Advance, which makes every time below exact.
  base::ManualClock clock(At(0));
  auto opened = NewSQLiteStoreWithConfig(dir.File("state.db"), "", nullptr, clock);
  ASSERT_TRUE(opened) << opened.error().Text();
  SQLiteStore& store = **opened;
  const base::Context ctx;
  ASSERT_TRUE(store.CreateConversation(ctx, testing::MakeConversation("conv-1")));

  // Moves off the starting time, so that a stamp of At(1) can only come from reading the clock at
  // enqueue.
  clock.Advance(std::chrono::seconds(1));
  domain::AgentInboxMessage entry{.ConversationID = "conv-1", .AgentID = "dev", .Mode = "steer"};
  ASSERT_TRUE(store.EnqueueAgentInboxMessage(ctx, entry));
  // Reads the clock at each call, so the same lambda claims at a later moment once the clock has
  // moved.
  auto claim = [&] {
    return store.ClaimAgentInboxMessages(ctx, "conv-1", "dev", "steer", clock.Now().UTC());
  };

  auto first = claim();
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_EQ(first->Entries.size(), 1u);
  EXPECT_TRUE(first->Entries[0].CreatedAt.Equal(At(1)));    // stamped by the clock
  EXPECT_TRUE(first->Entries[0].AvailableAt.Equal(At(1)));  // due from its creation
  EXPECT_TRUE(first->Entries[0].ClaimedAt.Equal(At(1)));

  // The claim was taken At(1), so this stops one nanosecond short of its lapse; the next Advance
  // lands exactly on it.
  clock.Advance(domain::kAgentInboxClaimLapse - std::chrono::nanoseconds(1));
  auto held = store.HasAgentInboxMessages(ctx, "conv-1", "dev", "steer", clock.Now().UTC());
  ASSERT_TRUE(held);
  EXPECT_FALSE(*held);
  auto too_early = claim();
  ASSERT_TRUE(too_early);
  EXPECT_TRUE(too_early->Entries.empty());

  clock.Advance(std::chrono::nanoseconds(1));
  auto again = claim();
  ASSERT_TRUE(again) << again.error().Text();
  ASSERT_EQ(again->Entries.size(), 1u);
  // The same entry is taken over under a new claim ID.
  EXPECT_EQ(again->Entries[0].ID, first->Entries[0].ID);
  EXPECT_NE(again->ClaimID, first->ClaimID);
}

TEST_F(InboxTest, ReleaseMakesEntriesDueAtOnceAndAcknowledgeDeletesThem) {
  Enqueue(Entry("inbox-1", At(1)));
  Enqueue(Entry("inbox-2", At(2)));
  // Has another mode, so the claims below never hold it and the acknowledgement must leave it in
  // place.
  Enqueue(Entry("inbox-other", At(3), "queued"));
  // Taken before the first claim. The comparison after the release is on the JSON text itself, so
  // clearing a claim has to give back exactly the text that was first stored.
  const std::string unclaimed =
      RunSqliteCli(db_path(), "SELECT id, value_json FROM agent_inbox_messages ORDER BY id");
  const domain::AgentInboxBatch first = Claim(At(10));
  ASSERT_TRUE(store_->ReleaseAgentInboxClaim(ctx_, first.ClaimID));
  // Released entries are exactly as they were before the claim.
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id, value_json FROM agent_inbox_messages ORDER BY id"),
            unclaimed);

  EXPECT_TRUE(Has(At(10)));
  const domain::AgentInboxBatch second = Claim(At(10));
  EXPECT_NE(second.ClaimID, first.ClaimID);
  ASSERT_EQ(second.Entries.size(), 2u);
  ASSERT_TRUE(store_->AckAgentInboxClaim(ctx_, second.ClaimID));
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id FROM agent_inbox_messages"), "inbox-other\n");

  // Claims that hold nothing, the empty one included, change nothing.
  Enqueue(Entry("inbox-3", At(4)));
  const std::string before = Dump();
  // Three ways to hold nothing: the empty ID returns before any transaction starts, the unknown
  // one matches no row, and the first claim's ID was removed from its rows by the release.
  for (std::string_view id : {"", "inbox-claim-unknown", first.ClaimID.c_str()}) {
    ASSERT_TRUE(store_->AckAgentInboxClaim(ctx_, id));
    ASSERT_TRUE(store_->ReleaseAgentInboxClaim(ctx_, id));
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(InboxTest, AClaimWithoutAClaimTimeDoesNotHoldItsEntryForever) {
  domain::AgentInboxMessage held = Entry("inbox-1", At(1));
  // Enqueue stores the claim ID as given and adds no claim time. With no time to count from, the
  // lapse could never be reached, so the entry has to count as unclaimed.
  held.ClaimID = "inbox-claim-orphan";
  Enqueue(held);
  EXPECT_TRUE(Has(At(2)));
  EXPECT_EQ(EntryIDs(Claim(At(2))), (std::vector<std::string>{"inbox-1"}));
}

TEST_F(InboxTest, AMissingConversationIsNotFoundAndNothingIsStored) {
  auto enqueue =
      store_->EnqueueAgentInboxMessage(ctx_, Entry("inbox-1", At(1), "steer", "dev", "conv-missing"));
  ASSERT_FALSE(enqueue);
  EXPECT_TRUE(base::Is(enqueue.error(), ErrNotFound));
  auto has = store_->HasAgentInboxMessages(ctx_, "conv-missing", "dev", "steer", At(2));
  ASSERT_FALSE(has);
  EXPECT_TRUE(base::Is(has.error(), ErrNotFound));
  auto claim = store_->ClaimAgentInboxMessages(ctx_, "conv-missing", "dev", "steer", At(2));
  ASSERT_FALSE(claim);
  EXPECT_TRUE(base::Is(claim.error(), ErrNotFound));
  EXPECT_EQ(CountRows("agent_inbox_messages"), 0);

  // A second entry with the same ID hits the table's constraint, which is reported as
  // ErrAlreadyExists, and the first row stays the only one.
  Enqueue(Entry("inbox-1", At(1)));
  auto again = store_->EnqueueAgentInboxMessage(ctx_, Entry("inbox-1", At(1)));
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), ErrAlreadyExists)) << again.error().Text();
  EXPECT_EQ(CountRows("agent_inbox_messages"), 1);
}

TEST_F(InboxTest, UndecodableEntriesBlockOnlyTheirOwnInbox) {
  Enqueue(Entry("inbox-1", At(1)));
  Enqueue(Entry("inbox-2", At(2)));
  // Taken before the broken rows exist, so that settling it later has to search a table that
  // contains them.
  const domain::AgentInboxBatch claim = Claim(At(10));
  // Broken rows of the leader's inbox: not JSON at all, and JSON of the wrong shape.
  Exec(
      "INSERT INTO agent_inbox_messages VALUES ('bad-1', 'conv-1', 'leader', '', 'user', 'x', 'steer', "
      "'not json', '', '')");
  // The empty available_at sorts before any time text, which makes both broken rows due.
  // Settlement looks up claim IDs across the whole table: bad-1 is passed over by the json_valid
  // guard, and the number 7 in bad-2 never equals a claim ID.
  Exec(
      "INSERT INTO agent_inbox_messages VALUES ('bad-2', 'conv-1', 'leader', '', 'user', 'x', 'steer', "
      "'{\"claimId\": 7, \"createdAt\": \"yesterday\"}', '', '')");

  // The leader's own inbox cannot be read, and a failed claim takes nothing.
  const std::string before = Dump();
  EXPECT_FALSE(store_->HasAgentInboxMessages(ctx_, "conv-1", "leader", "steer", At(10)));
  EXPECT_FALSE(store_->ClaimAgentInboxMessages(ctx_, "conv-1", "leader", "steer", At(10)));
  EXPECT_EQ(Dump(), before);

  // Every other inbox keeps working, settlement included.
  ASSERT_TRUE(store_->ReleaseAgentInboxClaim(ctx_, claim.ClaimID));
  const domain::AgentInboxBatch again = Claim(At(11));
  ASSERT_EQ(again.Entries.size(), 2u);
  ASSERT_TRUE(store_->AckAgentInboxClaim(ctx_, again.ClaimID));
  EXPECT_EQ(RunSqliteCli(db_path(), "SELECT id FROM agent_inbox_messages ORDER BY id"), "bad-1\nbad-2\n");
}

TEST_F(InboxTest, AConflictingChangeFailsTheClaimAndTakesNothing) {
  // inbox-a must be the older one: rows are rewritten oldest first, so its update fires the
  // trigger before inbox-b is reached. The update of inbox-b then finds other JSON than was read
  // and changes no row, which fails the claim.
  Enqueue(Entry("inbox-a", At(1)));
  Enqueue(Entry("inbox-b", At(2)));
  // Stands for a writer that changes inbox-b between the claim's read and its compare-and-set.
  Exec(
      "CREATE TRIGGER meddle AFTER UPDATE ON agent_inbox_messages WHEN NEW.id = 'inbox-a' BEGIN "
      "UPDATE agent_inbox_messages SET value_json = json_set(value_json, '$.content', 'changed') "
      "WHERE id = 'inbox-b'; END");
  const std::string before = Dump();
  auto claim = store_->ClaimAgentInboxMessages(ctx_, "conv-1", "dev", "steer", At(10));
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().Text(), "inbox 消息领取冲突");
  // The rollback undoes the claim on inbox-a and also the trigger's own change to inbox-b.
  EXPECT_EQ(Dump(), before);
}

TEST_F(InboxTest, ACancelledContextTouchesNothing) {
  Enqueue(Entry("inbox-1", At(1)));
  const std::string before = Dump();
  const base::Context ended = testing::CancelledContext();
  EXPECT_EQ(store_->EnqueueAgentInboxMessage(ended, Entry("inbox-2", At(1))).error().Text(),
            "context canceled");
  EXPECT_EQ(store_->HasAgentInboxMessages(ended, "conv-1", "dev", "steer", At(2)).error().Text(),
            "context canceled");
  EXPECT_EQ(store_->ClaimAgentInboxMessages(ended, "conv-1", "dev", "steer", At(2)).error().Text(),
            "context canceled");
  // No such claim is needed, because the context is checked before the ID is looked at.
  EXPECT_EQ(store_->AckAgentInboxClaim(ended, "c").error().Text(), "context canceled");
  EXPECT_EQ(store_->ReleaseAgentInboxClaim(ended, "c").error().Text(), "context canceled");
  EXPECT_EQ(Dump(), before);
}

// ---- Two threads against the same entries ----

TEST_F(InboxTest, ConsumersRacingAProducerTakeEveryEntryExactlyOnce) {
  constexpr int kEntries = 300;
  std::atomic<bool> produced{false};
  std::mutex mu;
  std::vector<std::string> taken;  // guarded by mu
  std::atomic<int> failures{0};

  std::thread producer([&] {
    for (int i = 0; i < kEntries; ++i) {
      // Creation times repeat every 50 entries, so 0, 50 and 100 share At(0) and their order falls
      // to the ID. All of them are due at the consumers' At(1000).
      if (!store_->EnqueueAgentInboxMessage(ctx_, Entry("inbox-" + std::to_string(i), At(i % 50))))
        ++failures;
    }
    // Set only after the last enqueue has returned, which is what the consumers' exit test relies
    // on.
    produced = true;
  });
  auto consume = [&] {
    for (;;) {
      // Must be read before the claim. If it was already true and the claim then finds nothing, no
      // entry can still arrive; read afterwards, it could hide one queued in between.
      const bool done = produced.load();
      // The moment is fixed, so a claim never lapses during the test and an entry taken twice
      // would mean that two claims overlapped.
      auto batch = store_->ClaimAgentInboxMessages(ctx_, "conv-1", "dev", "steer", At(1000));
      if (!batch) {
        ++failures;
        return;
      }
      if (batch->Entries.empty()) {
        if (done) return;
        std::this_thread::yield();
        continue;
      }
      {
        std::lock_guard lock(mu);
        for (const auto& e : batch->Entries) taken.push_back(e.ID);
      }
      if (!store_->AckAgentInboxClaim(ctx_, batch->ClaimID)) ++failures;
    }
  };
  std::thread a(consume), b(consume);
  producer.join();
  a.join();
  b.join();

  EXPECT_EQ(failures.load(), 0);
  // The set drops repeats, so a smaller size than the list means that some entry was taken more
  // than once.
  std::set<std::string> distinct(taken.begin(), taken.end());
  EXPECT_EQ(distinct.size(), taken.size()) << "an entry was taken twice";
  EXPECT_EQ(taken.size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(CountRows("agent_inbox_messages"), 0);
}

TEST_F(InboxTest, TwoClaimsOfALapsedClaimNeverShareAnEntry) {
  for (int i = 0; i < 50; ++i) Enqueue(Entry("inbox-" + std::to_string(i), At(i)));
  // This claim is never settled. In the first round both threads meet it lapsed; later rounds
  // start from released entries.
  const domain::AgentInboxBatch stale = Claim(At(100));
  ASSERT_EQ(stale.Entries.size(), 50u);
  const base::Time lapse = At(100).Add(domain::kAgentInboxClaimLapse);

  for (int round = 0; round < 10; ++round) {
    // Holds each thread until the other has arrived, so that the two claims overlap as closely as
    // possible.
    std::latch start(2);
    // Each thread writes only its own slot, and the slots are read after both joins, so no lock is
    // needed.
    domain::AgentInboxBatch got[2];
    auto claim = [&](int i) {
      start.arrive_and_wait();
      got[i] = store_->ClaimAgentInboxMessages(ctx_, "conv-1", "dev", "steer", lapse)
                   .value_or(domain::AgentInboxBatch{});
    };
    std::thread t0(claim, 0), t1(claim, 1);
    t0.join();
    t1.join();
    std::vector<std::string> all = EntryIDs(got[0]);
    for (const auto& id : EntryIDs(got[1])) all.push_back(id);
    std::set<std::string> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), all.size()) << "round " << round;
    // Whichever claim commits first holds the entries from the lapse moment on, so the other finds
    // them taken. A failed claim counts as an empty batch and shows here only if entries are
    // missing. Releasing the empty batch's empty claim ID does nothing.
    EXPECT_EQ(all.size(), 50u) << "round " << round;
    // Put them back for the next round.
    for (const auto& b : got) ASSERT_TRUE(store_->ReleaseAgentInboxClaim(ctx_, b.ClaimID));
  }
}

TEST_F(InboxTest, AcknowledgeAndReleaseOfOneClaimNeverMix) {
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 20; ++i)
      Enqueue(Entry("inbox-" + std::to_string(round) + "-" + std::to_string(i), At(i)));
    const domain::AgentInboxBatch claim = Claim(At(100));
    ASSERT_EQ(claim.Entries.size(), 20u);
    std::latch start(2);
    // Both calls must succeed whatever their order, since the later one finds no row carrying the
    // claim and that is no error.
    std::thread ack([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(store_->AckAgentInboxClaim(ctx_, claim.ClaimID));
    });
    std::thread release([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(store_->ReleaseAgentInboxClaim(ctx_, claim.ClaimID));
    });
    ack.join();
    release.join();
    // Either every entry is gone or every entry is free again, never some of each.
    const int64_t left = CountRows("agent_inbox_messages");
    // If the acknowledgement runs first, 0 rows are left; if the release does, the acknowledgement
    // matches nothing and all 20 stay.
    EXPECT_TRUE(left == 0 || left == 20) << left;
    EXPECT_EQ(
        QueryInt("SELECT COUNT(*) FROM agent_inbox_messages WHERE json_extract(value_json, '$.claimId') "
                 "IS NOT NULL"),
        0);
    // After a round won by the release, the 20 free entries would join the next claim and make it
    // 40.
    Exec("DELETE FROM agent_inbox_messages");
  }
}

}  // namespace
}  // namespace velmar::store
