/*
 * Exercises the store against a real SQLite file in a temporary folder. Each test drives the
 * public methods and then checks either what they return or the raw rows, read from the file
 * through the command-line helper. Times are passed in as fixed instants, so expiry, retention and
 * ordering are exact down to fractions of a second. Several tests pick times whose text order
 * differs from their time order, because the store keeps times as text but must compare them as
 * instants.
 */
#include "internal/longmemory/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/rollout_test_util.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"

namespace velmar::longmemory {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using testing::At;
using testing::SampleRollout;
using testsupport::RunSqliteCli;

constexpr auto kDay = hours(24);

// std::string's own repeat constructor takes a single char, which cannot hold a multi-byte
// character such as the one used in the event test.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Gives each test a fresh folder and an open store. ctx_ is never cancelled, so a test that needs
// an ended context derives its own.
class MemoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("memories/memory.db");
    auto opened = Store::OpenStore(path_, clock_);
    ASSERT_TRUE(opened) << opened.error().Text();
    store_ = std::move(*opened);
  }

  // Goes to the database file instead of through the store, so tests can see the exact stored text
  // and can set columns such as forgotten_at directly. In the output, columns are joined by "|"
  // and each row ends in a newline.
  std::string Sql(const std::string& sql) { return RunSqliteCli(path_, sql); }

  // Saves the rollout as a new stream and then again until the row holds `revision`.
  void SaveUpToRevision(Rollout r, int64_t revision) {
    // An ASSERT leaves only the function it stands in, so a failure here ends this helper and the
    // calling test runs on. For revision 4 the insert gives 1 and the saves expecting 1, 2 and 3
    // give 2, 3 and 4.
    ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, r));
    for (int64_t held = 1; held < revision; ++held) ASSERT_TRUE(*store_->SaveRollout(ctx_, held, r));
  }

  base::Context ctx_;
  // Members are destroyed in reverse order, so the store declared below goes first and its folder
  // and clock outlive it.
  testsupport::TempDir dir_;
  // Stands still unless a test moves it, which lets a test compare a defaulted time with
  // clock_.Now() exactly.
  base::ManualClock clock_{At("2026-03-01T09:00:00Z")};
  std::string path_;
  std::unique_ptr<Store> store_;
};

// The expected lists are the complete schema: a table or index added to the store has to be added
// here as well.
TEST_F(MemoryStoreTest, OpeningMakesTheTablesAndIndexesInWalModeAndReopeningChangesNothing) {
  EXPECT_EQ(Sql("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            "extraction_cursors\njobs\nleases\nmetadata\nphase2_agent_events\nphase2_agent_sessions\n"
            "phase2_selection\nphase2_state\nrollout_usage_events\nstage1_outputs\n");
  // SQLite makes the sqlite_autoindex entries itself for unique and primary keys, so they are
  // filtered out.
  EXPECT_EQ(Sql("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%' "
                "ORDER BY name"),
            "idx_memory_jobs_phase_started\nidx_phase2_agent_sessions_started\nidx_stage1_scope\nidx_stage1_usage\n");
  EXPECT_EQ(Sql("PRAGMA journal_mode"), "wal\n");

  // Puts a row in first, so the two dumps compare data as well as the schema.
  ASSERT_TRUE(store_->AdvanceCursor(ctx_, "conv-1", "agent-1", "msg-9", At("2026-03-01T08:00:00Z"), {}));
  const std::string before = Sql(".dump");
  // The first store is closed before the second is opened, so the second opening is a true
  // reopening of an existing file.
  ASSERT_TRUE(store_->Close());
  auto reopened = Store::OpenStore(path_, clock_);
  ASSERT_TRUE(reopened) << reopened.error().Text();
  EXPECT_EQ(Sql(".dump"), before);
}

// Covers both the empty path and one of only blanks; each must fail with the same message and
// create no store.
TEST_F(MemoryStoreTest, ABlankPathIsRefused) {
  for (const std::string path : {"", "  \t"}) {
    auto opened = Store::OpenStore(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().Text(), "memory.db 路径不能为空");
  }
}

TEST_F(MemoryStoreTest, TheFolderAndTheDatabaseFilesArePrivateWhateverTheUmask) {
  // Under 022 the usual defaults would come out as 0755 for folders and 0644 for files, so the
  // 0700 and 0600 expected below can only come from the store. The mask belongs to the whole
  // process and is put back before the first assertion that could leave the test.
  const mode_t old_mask = ::umask(022);
  testsupport::TempDir other;
  const std::string path = other.File("memories/memory.db");
  auto opened = Store::OpenStore(path);
  ::umask(old_mask);
  ASSERT_TRUE(opened) << opened.error().Text();
  // A write makes SQLite use its side files, whose modes are checked along with the database's.
  ASSERT_TRUE((*opened)->StartJob(ctx_, "memory-job-1", "phase1", "conv:agent", At("2026-03-01T09:00:00Z")));
  ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
  EXPECT_EQ(testsupport::FileMode(other.File("memories")), 0700u);
  for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
    EXPECT_EQ(testsupport::FileMode(file), 0600u) << file;
  }
}

// Follows one lease: worker-a holds it until 10:20, extends it at 10:10 to 10:30, and worker-b
// gets it only at 10:30.
TEST_F(MemoryStoreTest, ALeaseIsRefusedToOthersUntilItExpiresAndExtendedForItsHolder) {
  const base::Time start = At("2026-03-01T10:00:00Z");
  EXPECT_TRUE(*store_->AcquireLease(ctx_, "phase1", "conv-1:agent-1", "worker-a", start, minutes(20)));

  auto refused = store_->AcquireLease(ctx_, "phase1", "conv-1:agent-1", "worker-b", start.Add(minutes(10)), minutes(20));
  // The Result and the bool in it are separate answers: the call succeeds, and the false inside
  // says that someone else holds the lease.
  ASSERT_TRUE(refused) << "a lost lease is no error";
  EXPECT_FALSE(*refused);

  EXPECT_TRUE(*store_->AcquireLease(ctx_, "phase1", "conv-1:agent-1", "worker-a", start.Add(minutes(10)), minutes(20)));
  EXPECT_EQ(Sql("SELECT owner, expires_at FROM leases"), "worker-a|2026-03-01T10:30:00Z\n");
  // 10:25 is past the first expiry of 10:20 but before the extended one of 10:30, so this fails if
  // the extension did not count.
  EXPECT_FALSE(*store_->AcquireLease(ctx_, "phase1", "conv-1:agent-1", "worker-b", start.Add(minutes(25)), minutes(20)));

  EXPECT_TRUE(*store_->AcquireLease(ctx_, "phase1", "conv-1:agent-1", "worker-b", start.Add(minutes(30)), minutes(20)))
      << "a lease expiring at now is taken over";
  EXPECT_EQ(Sql("SELECT owner, expires_at FROM leases"), "worker-b|2026-03-01T10:50:00Z\n");
  EXPECT_TRUE(*store_->AcquireLease(ctx_, "phase2", "global", "worker-a", start, minutes(20)))
      << "another kind or key is another lease";
}

TEST_F(MemoryStoreTest, LeaseExpiryIsComparedAsAnInstantNotAsText) {
  // "…10:20:00Z" sorts after "…10:20:00.5Z" as text, yet comes half a second earlier.
  ASSERT_TRUE(*store_->AcquireLease(ctx_, "phase2", "global", "worker-a", At("2026-03-01T10:00:00.5Z"), minutes(20)));
  EXPECT_EQ(Sql("SELECT expires_at FROM leases"), "2026-03-01T10:20:00.5Z\n");
  // In bytes "Z" is 0x5A and "." is 0x2E, so a text comparison would find the stored expiry
  // smaller than now and hand the lease over half a second early.
  EXPECT_FALSE(*store_->AcquireLease(ctx_, "phase2", "global", "worker-b", At("2026-03-01T10:20:00Z"), minutes(20)));
  EXPECT_TRUE(*store_->AcquireLease(ctx_, "phase2", "global", "worker-b", At("2026-03-01T10:20:00.5Z"), minutes(20)));
}

// The two refusals differ: RenewLease answers false to a stranger, while ReleaseLease succeeds and
// leaves the lease in place.
TEST_F(MemoryStoreTest, OnlyTheHolderRenewsOrReleasesALease) {
  const base::Time start = At("2026-03-01T10:00:00Z");
  ASSERT_TRUE(*store_->AcquireLease(ctx_, "phase2", "global", "worker-a", start, hours(1)));
  EXPECT_FALSE(*store_->RenewLease(ctx_, "phase2", "global", "worker-b", start, hours(2)));
  EXPECT_TRUE(*store_->RenewLease(ctx_, "phase2", "global", "worker-a", start, hours(2)));
  // Renewal counts from the time passed in, 10:00 plus two hours, and not from the old expiry of
  // 11:00.
  EXPECT_EQ(Sql("SELECT expires_at FROM leases"), "2026-03-01T12:00:00Z\n");
  ASSERT_TRUE(store_->ReleaseLease(ctx_, "phase2", "global", "worker-b"));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM leases"), "1\n");
  ASSERT_TRUE(store_->ReleaseLease(ctx_, "phase2", "global", "worker-a"));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM leases"), "0\n");
}

// Two workers were killed mid-attempt ("dead-…"); a live one holds a stream; a finished job and a
// running job whose lease was taken over by the live worker stay as they are.
TEST_F(MemoryStoreTest, TheLeasesOfEndedOwnersGoAndTheJobsTheyLeftRunningFail) {
  // All leases here are still unexpired at 10:05, when the repair runs, so it is the callback's
  // answer and not the clock that frees them.
  const base::Time start = At("2026-03-01T10:00:00Z");
  ASSERT_TRUE(*store_->AcquireLease(ctx_, "phase2", "global", "dead-a", start, hours(1)));
  ASSERT_TRUE(store_->StartJob(ctx_, "job-consolidation", "phase2", "global", start));
  // The session carries the same ID as its job; the repair has to fail both.
  ASSERT_TRUE(store_->StartPhase2AgentSession(ctx_, "job-consolidation", "m", start));
  ASSERT_TRUE(*store_->AcquireLease(ctx_, "phase1", "conv-1:a", "dead-b", start, minutes(20)));
  ASSERT_TRUE(store_->StartJob(ctx_, "job-extraction", "phase1", "conv-1:a", start));
  ASSERT_TRUE(*store_->AcquireLease(ctx_, "phase1", "conv-2:a", "live", start, minutes(20)));
  ASSERT_TRUE(store_->StartJob(ctx_, "job-live", "phase1", "conv-2:a", start));
  ASSERT_TRUE(store_->StartJob(ctx_, "job-done", "phase1", "conv-3:a", start));
  ASSERT_TRUE(store_->FinishJob(ctx_, "job-done", "completed", "", start));

  std::vector<std::string> asked;
  // The callback decides which owners have ended. It records what it is asked, which shows that
  // the live owner is asked about too.
  auto repaired = store_->ReleaseAbandonedLeases(
      ctx_,
      [&](std::string_view owner) {
        asked.emplace_back(owner);
        return owner.starts_with("dead-");
      },
      At("2026-03-01T10:05:00Z"));
  ASSERT_TRUE(repaired) << repaired.error().Text();
  // Both owner lists are sorted before comparing, so the test does not depend on the order in
  // which leases are visited. FailedJobs is compared unsorted, so its order does count.
  std::ranges::sort(asked);
  EXPECT_EQ(asked, (std::vector<std::string>{"dead-a", "dead-b", "live"}));
  std::ranges::sort(repaired->ReleasedOwners);
  EXPECT_EQ(repaired->ReleasedOwners, (std::vector<std::string>{"dead-a", "dead-b"}));
  EXPECT_EQ(repaired->FailedJobs, (std::vector<std::string>{"job-consolidation", "job-extraction"}));
  EXPECT_EQ(Sql("SELECT kind, lease_key, owner FROM leases"), "phase1|conv-2:a|live\n");
  // rowid order is the order in which the jobs were started. job-done keeps its own finish time of
  // 10:00, which shows that the repair touches only running jobs.
  EXPECT_EQ(Sql("SELECT id, status, error, finished_at FROM jobs ORDER BY rowid"),
            "job-consolidation|failed|服务重启或新任务开始前未正常结束|2026-03-01T10:05:00Z\n"
            "job-extraction|failed|服务重启或新任务开始前未正常结束|2026-03-01T10:05:00Z\n"
            "job-live|running||\njob-done|completed||2026-03-01T10:00:00Z\n");
  EXPECT_EQ(Sql("SELECT status, error FROM phase2_agent_sessions"),
            "failed|服务重启或新任务开始前未正常结束\n");
  // The freed lease is anyone's at once, long before it would have expired.
  EXPECT_TRUE(*store_->AcquireLease(ctx_, "phase2", "global", "next", At("2026-03-01T10:06:00Z"), hours(1)));
}

// An unfinished job has an empty finished_at, seen as nothing after the last "|". The quarter
// second in the finish time must survive storage.
TEST_F(MemoryStoreTest, JobsAreWrittenWithTheirOutcome) {
  ASSERT_TRUE(store_->StartJob(ctx_, "memory-job-1", "phase2", "global", At("2026-03-01T10:00:00Z")));
  EXPECT_EQ(Sql("SELECT status, error, started_at, finished_at FROM jobs"), "running||2026-03-01T10:00:00Z|\n");
  ASSERT_TRUE(store_->FinishJob(ctx_, "memory-job-1", "failed", "模型超时", At("2026-03-01T10:01:30.25Z")));
  EXPECT_EQ(Sql("SELECT status, error, finished_at FROM jobs"), "failed|模型超时|2026-03-01T10:01:30.25Z\n");
}

TEST_F(MemoryStoreTest, ACursorIsMissingUntilAdvancedAndAZeroUpdateTimeIsNow) {
  auto missing = store_->Cursor(ctx_, "conv-1", "agent-1");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), ErrMemoryNotFound));
  EXPECT_EQ(missing.error().Text(), "长期记忆记录不存在");

  ASSERT_TRUE(store_->AdvanceCursor(ctx_, "conv-1", "agent-1", "msg-4", At("2026-03-01T08:00:00Z"), {}));
  // 08:30:00.125 at +08:00 is 00:30:00.125 in UTC, an earlier instant than the one stored with
  // msg-4. It still replaces msg-4, so AdvanceCursor stores what it is given without comparing
  // times.
  ASSERT_TRUE(store_->AdvanceCursor(ctx_, "conv-1", "agent-1", "msg-7", At("2026-03-01T08:30:00.125+08:00"),
                                    At("2026-03-01T09:30:00Z")));
  auto cursor = store_->Cursor(ctx_, "conv-1", "agent-1");
  ASSERT_TRUE(cursor) << cursor.error().Text();
  EXPECT_EQ(cursor->ThroughMessageID, "msg-7");
  EXPECT_EQ(cursor->ThroughCreatedAt, At("2026-03-01T00:30:00.125Z")) << "stored in UTC";
  EXPECT_EQ(cursor->UpdatedAt, At("2026-03-01T09:30:00Z"));

  // The empty last argument is a zero update time, for which the store takes its clock's time.
  ASSERT_TRUE(store_->AdvanceCursor(ctx_, "conv-2", "agent-1", "msg-1", At("2026-03-01T08:00:00Z"), {}));
  EXPECT_EQ(store_->Cursor(ctx_, "conv-2", "agent-1")->UpdatedAt, clock_.Now());
}

// Tries both ways an insert can collide: a second rollout for the same stream, then the same
// rollout ID for another stream. Each must give false and leave no trace.
TEST_F(MemoryStoreTest, ANewStreamIsSavedOnceAndMovesItsCursor) {
  Rollout r = SampleRollout("rollout-1", "conv-1", At("2026-03-01T09:00:00Z"));
  r.SourceRevision = 7;  // ignored: a new row starts at revision 1
  r.UsageCount = 3;
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, r));
  auto saved = store_->Rollout(ctx_, "rollout-1");
  ASSERT_TRUE(saved) << saved.error().Text();
  EXPECT_EQ(saved->SourceRevision, 1);
  EXPECT_EQ(saved->UsageCount, 0);
  EXPECT_EQ(saved->RawMemory, r.RawMemory);
  EXPECT_EQ(saved->ThroughMessageTime, r.ThroughMessageTime);
  // Looking up by stream and by ID must lead to the same row, compared as a whole.
  EXPECT_EQ(*store_->RolloutForStream(ctx_, "conv-1", "agent-1"), *saved);
  EXPECT_EQ(store_->Cursor(ctx_, "conv-1", "agent-1")->ThroughMessageID, "msg-last");

  Rollout again = SampleRollout("rollout-2", "conv-1", At("2026-03-01T09:30:00Z"));
  again.ThroughMessageID = "msg-later";
  auto lost = store_->SaveRollout(ctx_, 0, again);
  ASSERT_TRUE(lost) << "a lost race is no error";
  EXPECT_FALSE(*lost) << "the stream has a rollout already";
  // The refused save carried msg-later; finding msg-last shows that the cursor is written only
  // after the row was.
  EXPECT_EQ(store_->Cursor(ctx_, "conv-1", "agent-1")->ThroughMessageID, "msg-last") << "cursor untouched";
  EXPECT_FALSE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-1", "conv-9", At("2026-03-01T09:30:00Z"))))
      << "the rollout ID exists";
  EXPECT_TRUE(base::Is(store_->Rollout(ctx_, "rollout-2").error(), ErrMemoryNotFound));
}

TEST_F(MemoryStoreTest, AnUpdateNeedsTheStoredRevision) {
  Rollout r = SampleRollout("rollout-1", "conv-1", At("2026-03-01T09:00:00Z"));
  SaveUpToRevision(r, 4);
  // Records a use before the update, so the checks below can show that saving again leaves the
  // usage fields alone.
  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-1"}, "run-1", At("2026-03-01T09:10:00Z")));

  Rollout update = r;
  update.FromMessageID = "msg-other";
  update.CreatedAt = At("2026-03-02T00:00:00Z");  // these two stay as first saved
  update.ThroughMessageID = "msg-newest";
  update.ThroughMessageTime = At("2026-03-01T09:55:00Z");
  update.RawMemory = "newer memory";
  update.SourceUpdatedAt = At("2026-03-01T10:00:00Z");
  // The row holds revision 4, so a caller still expecting 3 has an outdated copy and must get
  // false.
  EXPECT_FALSE(*store_->SaveRollout(ctx_, 3, update));
  EXPECT_EQ(store_->Rollout(ctx_, "rollout-1")->SourceRevision, 4);
  EXPECT_EQ(store_->Cursor(ctx_, "conv-1", "agent-1")->ThroughMessageID, "msg-last");

  ASSERT_TRUE(*store_->SaveRollout(ctx_, 4, update));
  const Rollout saved = *store_->Rollout(ctx_, "rollout-1");
  EXPECT_EQ(saved.SourceRevision, 5);
  EXPECT_EQ(saved.RawMemory, "newer memory");
  EXPECT_EQ(saved.ConversationID, "conv-1");
  // The update carried msg-other and a later creation time; both are dropped because an update
  // leaves those columns out.
  EXPECT_EQ(saved.FromMessageID, "msg-first");
  EXPECT_EQ(saved.CreatedAt, r.CreatedAt);
  EXPECT_EQ(saved.UsageCount, 1);
  EXPECT_EQ(saved.LastUsedAt, At("2026-03-01T09:10:00Z"));
  const Cursor cursor = *store_->Cursor(ctx_, "conv-1", "agent-1");
  EXPECT_EQ(cursor.ThroughMessageID, "msg-newest");
  EXPECT_EQ(cursor.ThroughCreatedAt, At("2026-03-01T09:55:00Z"));
  // The cursor's update time comes from the rollout's SourceUpdatedAt, 10:00, and not from the
  // store's clock, which stands at 09:00.
  EXPECT_EQ(cursor.UpdatedAt, At("2026-03-01T10:00:00Z"));
}

TEST_F(MemoryStoreTest, DirectHumanIDsAreStoredTrimmedUniqueAndSorted) {
  Rollout with = SampleRollout("rollout-1", "conv-1", At("2026-03-01T09:00:00Z"));
  with.HasDirectHuman = true;
  // " b" and "b" become one ID once trimmed, and the empty one is dropped.
  with.DirectHumanMessageIDs = {" b", "a", "", "b"};
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, with));
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-2", "conv-2", At("2026-03-01T09:00:00Z"))));
  // A rollout without IDs stores "[]", not an empty text, because reading the row back requires
  // valid JSON.
  EXPECT_EQ(Sql("SELECT rollout_id, has_direct_human, direct_human_message_ids FROM stage1_outputs ORDER BY rollout_id"),
            "rollout-1|1|[\"a\",\"b\"]\nrollout-2|0|[]\n");
  EXPECT_EQ(store_->Rollout(ctx_, "rollout-1")->DirectHumanMessageIDs, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MemoryStoreTest, CandidatesAreTheRolloutsUsedOrSavedWithinTheRetention) {
  // With 30 days of retention the window opens at 2026-03-02 12:00, and that instant still counts
  // as inside.
  const base::Time now = At("2026-04-01T12:00:00Z");
  const auto retention = 30 * kDay;
  // Used 10 days ago, saved 40 days ago: in.
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-used", "conv-1", now.Add(-40 * kDay))));
  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-used"}, "run-1", now.Add(-10 * kDay)));
  // Saved 40 days ago, never used: out.
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-stale", "conv-2", now.Add(-40 * kDay))));
  // Last used 40 days ago, saved again yesterday: out.
  Rollout resaved = SampleRollout("rollout-resaved", "conv-3", now.Add(-50 * kDay));
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, resaved));
  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-resaved"}, "run-1", now.Add(-40 * kDay)));
  resaved.SourceUpdatedAt = now.Add(-kDay);
  // Expects revision 1 because recording a use does not raise the revision. The save leaves
  // last_used_at at 40 days ago, and that is the time the window looks at.
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 1, resaved));
  // Saved exactly at the window's edge, never used: in.
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-edge", "conv-4", now.Add(-retention))));
  // Saved a day ago, then forgotten: out.
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-forgotten", "conv-5", now.Add(-kDay))));
  Sql("UPDATE stage1_outputs SET forgotten_at = '2026-03-31T00:00:00Z' WHERE rollout_id = 'rollout-forgotten'");

  auto candidates = store_->ListRollouts(ctx_, 10, retention, now);
  ASSERT_TRUE(candidates) << candidates.error().Text();
  std::vector<std::string> ids;
  for (const Rollout& r : *candidates) ids.push_back(r.ID);
  // rollout-used comes first because its one use outranks the unused rollout-edge.
  EXPECT_EQ(ids, (std::vector<std::string>{"rollout-used", "rollout-edge"}));

  auto live = store_->ListAllRollouts(ctx_);
  ASSERT_TRUE(live) << live.error().Text();
  std::vector<std::string> all;
  for (const Rollout& r : *live) all.push_back(r.ID);
  // The full list ignores the window, so the stale and the resaved rollouts are back; only the
  // forgotten one stays out.
  EXPECT_EQ(all, (std::vector<std::string>{"rollout-edge", "rollout-resaved", "rollout-stale", "rollout-used"}));
}

// Saves 300 rollouts, each 100 ms older than the one before. The used ones are taken from the old
// end, 1299 and 1200, so recency alone would have put them beyond the cap.
TEST_F(MemoryStoreTest, CandidatesComeByUsageThenRecencyAndAreCappedAt256ByDefault) {
  const base::Time now = At("2026-04-01T12:00:00Z");
  for (int i = 0; i < 300; ++i) {
    // Starting at 1000 keeps all numbers at four digits, so the IDs sort the same way as their
    // numbers.
    const std::string n = std::to_string(1000 + i);
    // Fraction digits vary, so text order and time order differ.
    const base::Time saved = now.Add(-hours(1) - std::chrono::milliseconds(i * 100));
    ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-" + n, "conv-" + n, saved)));
  }
  // Two different runs are needed for a usage count of 2, since a run counts once. That puts 1299
  // ahead of 1200, which has one use.
  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-1299"}, "run-1", now.Add(-hours(5))));
  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-1299"}, "run-2", now.Add(-hours(5))));
  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-1200"}, "run-1", now.Add(-hours(6))));

  auto capped = store_->ListRollouts(ctx_, 0, 30 * kDay, now);
  ASSERT_TRUE(capped) << capped.error().Text();
  ASSERT_EQ(capped->size(), 256u);
  EXPECT_EQ((*capped)[0].ID, "rollout-1299");
  EXPECT_EQ((*capped)[1].ID, "rollout-1200");
  EXPECT_EQ((*capped)[2].ID, "rollout-1000") << "then the latest save first";
  EXPECT_EQ((*capped)[3].ID, "rollout-1001");
  // A negative limit falls back to the default just as zero does.
  EXPECT_EQ(store_->ListRollouts(ctx_, -1, 30 * kDay, now)->size(), 256u);
  EXPECT_EQ(store_->ListRollouts(ctx_, 2, 30 * kDay, now)->size(), 2u);
}

TEST_F(MemoryStoreTest, ARunCountsOncePerLiveRollout) {
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-1", "conv-1", At("2026-03-01T09:00:00Z"))));
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-2", "conv-2", At("2026-03-01T09:00:00Z"))));
  Sql("UPDATE stage1_outputs SET forgotten_at = '2026-03-01T09:30:00Z' WHERE rollout_id = 'rollout-2'");

  // The padded ID is the same rollout once trimmed. The forgotten and the missing one are passed
  // over without failing the call.
  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-1", " rollout-1 ", "rollout-2", "rollout-missing"}, "run-1",
                                       At("2026-03-01T10:00:00Z")));
  // The same run an hour later adds no count and does not move last_used_at, so 10:00 is still
  // expected below. The blank run ID after it counts nothing either.
  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-1"}, "run-1", At("2026-03-01T11:00:00Z")));
  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-1"}, "  ", At("2026-03-01T11:00:00Z")));
  EXPECT_EQ(Sql("SELECT rollout_id, usage_count, last_used_at FROM stage1_outputs ORDER BY rollout_id"),
            "rollout-1|1|2026-03-01T10:00:00Z\nrollout-2|0|\n");
  // The forgotten rollout has no event row, so it was not merely left uncounted.
  EXPECT_EQ(Sql("SELECT rollout_id, run_id FROM rollout_usage_events"), "rollout-1|run-1\n");

  ASSERT_TRUE(store_->MarkRolloutsUsed(ctx_, {"rollout-1"}, "run-2", At("2026-03-01T12:00:00Z")));
  EXPECT_EQ(store_->Rollout(ctx_, "rollout-1")->UsageCount, 2);
}

// The second publish names only rollout-a, so rollout-b must leave the selection: each publish
// replaces the previous one and does not add to it.
TEST_F(MemoryStoreTest, PublishingRecordsTheSelectionAndTheActiveGeneration) {
  auto none = store_->ActiveGeneration(ctx_);
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), ErrMemoryNotFound));

  Rollout a = SampleRollout("rollout-a", "conv-1", At("2026-03-01T09:00:00Z"));
  Rollout b = SampleRollout("rollout-b", "conv-2", At("2026-03-01T09:00:00Z"));
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, a));
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, b));
  ASSERT_TRUE(store_->PublishGeneration(ctx_, "memory-generation-1", {a, b}, At("2026-03-01T10:00:00Z")));
  ASSERT_TRUE(store_->PublishGeneration(ctx_, "memory-generation-2", {a}, At("2026-03-01T11:00:00.75Z")));
  EXPECT_EQ(*store_->ActiveGeneration(ctx_), "memory-generation-2");
  const ActiveGenerationRecord info = *store_->ActiveGenerationInfo(ctx_);
  EXPECT_EQ(info.PublishedAt, At("2026-03-01T11:00:00.75Z"));
  EXPECT_EQ(Sql("SELECT rollout_id, source_revision FROM phase2_selection"), "rollout-a|1\n");

  EXPECT_TRUE(*store_->Phase2SelectionMatches(ctx_, {a}));
  EXPECT_FALSE(*store_->Phase2SelectionMatches(ctx_, {a, b})) << "another count";
  // The counts are equal here, one against one, so the false has to come from the lookup by ID.
  EXPECT_FALSE(*store_->Phase2SelectionMatches(ctx_, {b})) << "not selected";
  Rollout newer = a;
  // The selection was published with revision 1, so the same rollout at revision 2 means its
  // memory has changed since.
  newer.SourceRevision = 2;
  EXPECT_FALSE(*store_->Phase2SelectionMatches(ctx_, {newer})) << "another revision";

  // rollout-b is live but no longer selected, and the two spellings of rollout-a give one entry.
  EXPECT_EQ(*store_->AccessibleRolloutIDs(ctx_, {"rollout-b", " rollout-a", "rollout-a", ""}),
            (std::vector<std::string>{"rollout-a"}));
  // The selection still names rollout-a after this, so only the check on forgotten_at can hide it.
  Sql("UPDATE stage1_outputs SET forgotten_at = '2026-03-01T12:00:00Z' WHERE rollout_id = 'rollout-a'");
  EXPECT_TRUE(store_->AccessibleRolloutIDs(ctx_, {"rollout-a"})->empty()) << "a forgotten rollout is not accessible";
}

// Walks the single state row from absent through two failed attempts to success, checking the
// retry time at each end.
TEST_F(MemoryStoreTest, PhaseTwoStateFollowsAttemptsFailuresAndSuccess) {
  const base::Time now = At("2026-03-01T10:00:00Z");
  EXPECT_TRUE(*store_->Phase2RetryReady(ctx_, now)) << "no row";
  EXPECT_EQ(store_->Phase2Status(ctx_)->Status, "");
  ASSERT_TRUE(store_->RecordPhase2Failure(ctx_, "ignored", now, hours(1)));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM phase2_state"), "0\n") << "a failure without a row changes nothing";

  ASSERT_TRUE(store_->RecordPhase2Attempt(ctx_, "", "fingerprint-1", now));
  ASSERT_TRUE(store_->RecordPhase2Failure(ctx_, "校验失败", now, hours(1)));
  ASSERT_TRUE(store_->RecordPhase2Attempt(ctx_, "memory-generation-1", "fingerprint-2", now));
  // Failing half a second past the hour gives a retry time of 11:00:00.5. As text "11:00:00Z"
  // would sort after it, so the check at 11:00:00 below also catches a comparison by text.
  ASSERT_TRUE(store_->RecordPhase2Failure(ctx_, "校验失败", now.Add(std::chrono::milliseconds(500)), hours(1)));
  const Phase2StatusRecord failed = *store_->Phase2Status(ctx_);
  EXPECT_EQ(failed.Status, "failed");
  EXPECT_EQ(failed.LastError, "校验失败");
  // The count is 2 because each attempt adds one and the failures add none.
  EXPECT_EQ(failed.AttemptCount, 2);
  EXPECT_EQ(failed.RetryAfter, At("2026-03-01T11:00:00.5Z"));
  EXPECT_EQ(Sql("SELECT base_generation, candidate_fingerprint FROM phase2_state"), "memory-generation-1|fingerprint-2\n");
  EXPECT_FALSE(*store_->Phase2RetryReady(ctx_, At("2026-03-01T11:00:00Z")));
  EXPECT_TRUE(*store_->Phase2RetryReady(ctx_, At("2026-03-01T11:00:00.5Z"))) << "ready at the retry time";

  ASSERT_TRUE(store_->RecordPhase2Success(ctx_, "memory-generation-2", now.Add(hours(2))));
  const Phase2StatusRecord done = *store_->Phase2Status(ctx_);
  EXPECT_EQ(done.Status, "completed");
  EXPECT_EQ(done.LastError, "");
  EXPECT_TRUE(done.RetryAfter.IsZero());
  EXPECT_EQ(done.AttemptCount, 0);
  EXPECT_EQ(Sql("SELECT base_generation, candidate_fingerprint, retry_after FROM phase2_state"), "memory-generation-2||\n");
  // This asks at 10:00, before the success at 12:00; the answer is true because success leaves no
  // retry time to wait for.
  EXPECT_TRUE(*store_->Phase2RetryReady(ctx_, now));
}

// Writes 802 events, two more than are kept, and ends with two texts that are one character too
// long, one in single-byte letters and one in Chinese.
TEST_F(MemoryStoreTest, AgentSessionsKeepTheirNewest800EventsWithBoundedTexts) {
  const base::Time start = At("2026-03-01T10:00:00Z");
  ASSERT_TRUE(store_->StartPhase2AgentSession(ctx_, "memory-job-1", "  gpt-test  ", start));
  for (int i = 1; i <= 801; ++i) {
    Phase2AgentEventInput event{.SessionID = "memory-job-1", .EventType = "tool.started", .Iteration = i,
                                .Text = "event " + std::to_string(i), .CreatedAt = start};
    // Gives the 801st event every optional field at once, so the read below can check them after a
    // full round trip.
    if (i == 801) {
      event.Text = std::string(12001, 'x');
      event.ToolName = "write";
      event.Arguments = {{"file_path", "MEMORY.md"}, {"limit", 3}};
      event.IsError = true;
    }
    ASSERT_TRUE(store_->AppendPhase2AgentEvent(ctx_, event));
  }
  // Each of these characters takes three bytes in UTF-8, so a cut by bytes would keep only a third
  // of the 12000 that must remain.
  Phase2AgentEventInput chinese{.SessionID = "memory-job-1", .EventType = "assistant.message",
                                .Text = Repeat("记", 12001),
                                .CreatedAt = start};
  ASSERT_TRUE(store_->AppendPhase2AgentEvent(ctx_, chinese));
  ASSERT_TRUE(store_->FinishPhase2AgentSession(
      ctx_, "memory-job-1", {.Status = "completed", .Iterations = 4, .ToolCalls = 9, .Compactions = 1},
      start.Add(minutes(3))));

  auto session = store_->LatestPhase2AgentSession(ctx_);
  ASSERT_TRUE(session) << session.error().Text();
  EXPECT_EQ(session->Model, "gpt-test");
  EXPECT_EQ(session->Status, "completed");
  EXPECT_EQ(session->ToolCalls, 9);
  EXPECT_EQ(session->FinishedAt, start.Add(minutes(3)));
  ASSERT_EQ(session->Events.size(), 800u);
  EXPECT_EQ(session->Events.front().Sequence, 3) << "events 1 and 2 went when 801 and 802 came";
  // The Chinese event is 802 and stands last, so the one before it is 801.
  const auto& long_event = session->Events[session->Events.size() - 2];
  EXPECT_EQ(long_event.Sequence, 801);
  EXPECT_EQ(long_event.Text, std::string(12000, 'x') + "\n…（内容过长，已截断）");
  EXPECT_TRUE(long_event.IsError);
  EXPECT_EQ(long_event.Arguments.at("file_path"), base::JsonValue("MEMORY.md"));
  EXPECT_EQ(long_event.Arguments.at("limit"), base::JsonValue(3));
  const std::string& cut = session->Events.back().Text;
  EXPECT_TRUE(cut.ends_with("\n…（内容过长，已截断）"));
  EXPECT_EQ(cut.size(), 12000 * std::string("记").size() + std::string("\n…（内容过长，已截断）").size())
      << "cut at 12000 characters, not bytes";
  // Sequence 800 is an ordinary event without arguments, and that is stored as the JSON text null.
  EXPECT_EQ(Sql("SELECT arguments_json FROM phase2_agent_events WHERE sequence = 800"), "null\n");
}

// The first session is ended with the start time of the second, 11:00, because its real end is not
// known.
TEST_F(MemoryStoreTest, StartingASessionFailsTheOneACrashLeftRunning) {
  ASSERT_TRUE(store_->StartPhase2AgentSession(ctx_, "memory-job-1", "m", At("2026-03-01T10:00:00Z")));
  ASSERT_TRUE(store_->StartPhase2AgentSession(ctx_, "memory-job-2", "m", At("2026-03-01T11:00:00Z")));
  EXPECT_EQ(Sql("SELECT id, status, error, finished_at FROM phase2_agent_sessions ORDER BY id"),
            "memory-job-1|failed|服务重启或新任务开始前未正常结束|2026-03-01T11:00:00Z\n"
            "memory-job-2|running||\n");
}

TEST_F(MemoryStoreTest, TheLatestSessionIsTheLatestStartAsAnInstant) {
  // With no session at all the error is ErrMemoryNotFound; a session without events is not an
  // error, as the last check here shows.
  EXPECT_TRUE(base::Is(store_->LatestPhase2AgentSession(ctx_).error(), ErrMemoryNotFound));
  // As text "…10:00:00Z" sorts after "…10:00:00.5Z".
  ASSERT_TRUE(store_->StartPhase2AgentSession(ctx_, "memory-job-b", "m", At("2026-03-01T10:00:00.5Z")));
  // Inserted second but half a second earlier as an instant, so neither insertion order nor text
  // order gives the right answer.
  ASSERT_TRUE(store_->StartPhase2AgentSession(ctx_, "memory-job-a", "m", At("2026-03-01T10:00:00Z")));
  auto latest = store_->LatestPhase2AgentSession(ctx_);
  ASSERT_TRUE(latest) << latest.error().Text();
  EXPECT_EQ(latest->ID, "memory-job-b");
  EXPECT_EQ(latest->Status, "failed") << "the later insert ended it as abandoned";
  EXPECT_TRUE(latest->Events.empty());
}

TEST_F(MemoryStoreTest, AnUnreadableStoredTimeFailsTheRead) {
  ASSERT_TRUE(*store_->SaveRollout(ctx_, 0, SampleRollout("rollout-1", "conv-1", At("2026-03-01T09:00:00Z"))));
  // Damages a required time. The single read fails, and the list fails as a whole instead of
  // leaving the row out.
  Sql("UPDATE stage1_outputs SET created_at = 'yesterday'");
  EXPECT_FALSE(store_->Rollout(ctx_, "rollout-1"));
  EXPECT_FALSE(store_->ListRollouts(ctx_, 0, 30 * kDay, At("2026-03-01T10:00:00Z")));
}

// Tries a lease, a write and a read with a context that was cancelled beforehand.
TEST_F(MemoryStoreTest, AnEndedContextStopsEveryOperation) {
  auto [ctx, cancel] = base::WithCancel(ctx_);
  cancel();
  // There is no * here: the Result itself must be an error, which is different from a lease
  // refused with false.
  EXPECT_FALSE(store_->AcquireLease(ctx, "phase2", "global", "worker-a", At("2026-03-01T10:00:00Z"), hours(1)));
  EXPECT_FALSE(store_->SaveRollout(ctx, 0, SampleRollout("rollout-1", "conv-1", At("2026-03-01T09:00:00Z"))));
  EXPECT_FALSE(store_->ActiveGeneration(ctx));
  // The command-line helper does not use the context, so it can still confirm that the stopped
  // save wrote nothing.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM stage1_outputs"), "0\n");
}

}  // namespace
}  // namespace velmar::longmemory
