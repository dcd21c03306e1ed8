/*
 * Checks permission records through the store's calls and, where the JSON and the columns can
 * differ, through plain SQL on the table. One builder makes fully filled records that vary in ID,
 * status and times, so a record read back can be compared whole. The tests cover list order,
 * column contents, updates, missing and duplicate IDs, and a cancelled context.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/domain/permission_record.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::IDsOf;
using testing::Moment;

// Leaving out resolved gives the zero time, which marks the record as unresolved. The nested tool
// and resource values are filled in so that the JSON round trip has something to lose.
domain::PermissionRecord Record(std::string id, std::string_view status, base::Time created,
                                base::Time resolved = {}) {
  domain::PermissionRecord r;
  r.Request.ID = std::move(id);
  r.Request.RunID = "run-1";
  r.Request.ConversationID = "conv-1";
  r.Request.AgentID = "dev";
  r.Request.ToolCall = {.ID = "call-1", .Name = "shell", .Arguments = {{"command", "ls"}}};
  r.Request.ToolSpec = {.Name = "shell", .Description = "runs a command", .PermissionMode = "ask"};
  r.Request.Resources = {{.Kind = "filesystem", .Path = "/work", .Access = "write", .Recursive = true}};
  r.Request.WorkspacePath = "/work";
  r.Request.CreatedAt = created;
  r.Status = std::string(status);
  r.ResolvedAt = resolved;
  return r;
}

std::vector<std::string> RequestIDs(const std::vector<domain::PermissionRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.Request.ID);
  return ids;
}

class PermissionRecordsTest : public testing::RecordStoreTest {
 protected:
  void Create(const domain::PermissionRecord& r) {
    auto st = store_->CreatePermissionRecord(ctx_, r);
    ASSERT_TRUE(st) << st.error().Text();
  }
  std::vector<std::string> List(std::string_view state) {
    auto list = store_->ListPermissionRecords(ctx_, state);
    EXPECT_TRUE(list) << list.error().Text();
    // A failed list is reported above and then yields no IDs, so the error result is never
    // dereferenced.
    return list ? RequestIDs(*list) : std::vector<std::string>{};
  }
};

TEST_F(PermissionRecordsTest, ListOrdersAndFiltersByState) {
  // Pending: oldest request first, equal creation times by ID.
  Create(Record("perm-p1", "pending", Moment(30)));
  // perm-p3 goes in before perm-p2 with the same creation time, so the expected p2, p3 can come
  // only from the order by ID.
  Create(Record("perm-p3", "pending", Moment(20)));
  Create(Record("perm-p2", "pending", Moment(20)));
  // Handled: latest answer first, equal answers by ID, unresolved ones after every resolved one.
  Create(Record("perm-h1", "approved", Moment(1), Moment(100)));
  // Shares its answer time of 100 with perm-h1, so the ID decides between them; perm-h2, answered
  // at 200, comes before both.
  Create(Record("perm-h4", "approved", Moment(4), Moment(100)));
  Create(Record("perm-h2", "rejected", Moment(2), Moment(200)));
  Create(Record("perm-h3", "cancelled", Moment(3)));

  // In creation order across all statuses: the handled ones at 1 to 4, then p2 and p3 at 20 and p1
  // at 30.
  const std::vector<std::string> everything = {"perm-h1", "perm-h2", "perm-h3", "perm-h4",
                                               "perm-p2", "perm-p3", "perm-p1"};
  struct Case {
    std::string state;
    std::vector<std::string> want;
  } cases[] = {
      {"pending", {"perm-p2", "perm-p3", "perm-p1"}},
      {"handled", {"perm-h2", "perm-h1", "perm-h4", "perm-h3"}},
      {"", everything},
      {"Pending", everything},
      {"approved", everything},
  };
  for (const auto& c : cases) EXPECT_EQ(List(c.state), c.want) << "state \"" << c.state << "\"";
}

TEST_F(PermissionRecordsTest, ColumnsHoldUTCTimeTextAndAnEmptyResolutionWhileUnresolved) {
  Create(Record("perm-1", "pending", Moment(5, 120000000)));
  // The 120000000 nanoseconds appear as .120000000, and nothing follows the last bar because
  // resolved_at is empty.
  EXPECT_EQ(Sql("SELECT id, status, run_id, conversation_id, agent_id, created_at, resolved_at "
                "FROM permission_records"),
            "perm-1|pending|run-1|conv-1|dev|2025-03-01T00:00:05.120000000Z|\n");

  auto got = store_->GetPermissionRecord(ctx_, "perm-1");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, Record("perm-1", "pending", Moment(5, 120000000)));
  // The zero resolution time is written in full inside the JSON.
  EXPECT_NE(Sql("SELECT value_json FROM permission_records").find(R"("resolvedAt":"0001-01-01T00:00:00Z")"),
            std::string::npos);
}

TEST_F(PermissionRecordsTest, UpdateRewritesTheOutcomeButNeverTheRequestColumns) {
  Create(Record("perm-1", "pending", Moment(5)));

  // The status, run, agent and both times differ from the created record, so the columns show
  // which of them an update moves.
  domain::PermissionRecord answered = Record("perm-1", "approved", Moment(9), Moment(60));
  answered.Request.RunID = "run-other";
  answered.Request.AgentID = "tester";
  answered.GrantedScope = "run";
  answered.Reason = "ok";
  ASSERT_TRUE(store_->UpdatePermissionRecord(ctx_, answered));

  // Only status and resolved_at follow the update, where Moment(60) reads 00:01:00. The run, the
  // agent and the creation time at second 5 are those of the first insert.
  EXPECT_EQ(Sql("SELECT status, run_id, agent_id, created_at, resolved_at FROM permission_records"),
            "approved|run-1|dev|2025-03-01T00:00:05.000000000Z|2025-03-01T00:01:00.000000000Z\n");
  auto got = store_->GetPermissionRecord(ctx_, "perm-1");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, answered);  // the JSON is the new record, whole
  // The list filters on the status column, so this shows that the update moved the record out of
  // the pending ones.
  EXPECT_EQ(List("handled"), std::vector<std::string>{"perm-1"});
}

TEST_F(PermissionRecordsTest, MissingAndDuplicateRecords) {
  auto update = store_->UpdatePermissionRecord(ctx_, Record("perm-x", "approved", Moment(1), Moment(2)));
  ASSERT_FALSE(update);
  EXPECT_TRUE(base::Is(update.error(), ErrNotFound));
  // The failed update must not have inserted the record instead.
  EXPECT_EQ(Sql("SELECT count(*) FROM permission_records"), "0\n");

  auto get = store_->GetPermissionRecord(ctx_, "perm-x");
  ASSERT_FALSE(get);
  EXPECT_TRUE(base::Is(get.error(), ErrNotFound));

  Create(Record("perm-1", "pending", Moment(1)));
  auto again = store_->CreatePermissionRecord(ctx_, Record("perm-1", "pending", Moment(2)));
  ASSERT_FALSE(again);
  // A duplicate ID has to stay distinguishable from a missing record, so the error must be the
  // constraint error and not ErrNotFound.
  EXPECT_TRUE(isSQLiteConstraintError(again));
  EXPECT_FALSE(base::Is(again.error(), ErrNotFound));
}

TEST_F(PermissionRecordsTest, AnEndedContextTouchesNothing) {
  const base::Context ended = testing::CancelledContext();
  auto create = store_->CreatePermissionRecord(ended, Record("perm-1", "pending", Moment(1)));
  ASSERT_FALSE(create);
  EXPECT_TRUE(base::Is(create.error(), base::kCanceled));
  EXPECT_FALSE(store_->ListPermissionRecords(ended, ""));
  // Counted without the cancelled context, so the query runs and shows that the refused create
  // wrote no row.
  EXPECT_EQ(Sql("SELECT count(*) FROM permission_records"), "0\n");
}

}  // namespace
}  // namespace velmar::store
