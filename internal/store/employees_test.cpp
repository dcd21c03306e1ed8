/*
 * Runs the employee operations of a real SQLiteStore against a state.db in a temporary directory
 * and checks both sides of them: what the store's own methods return, and what the sqlite command
 * line finds in the file. Each employee is kept twice, as JSON in value_json and as separate
 * columns for filtering and sorting, so several tests compare the two. The fixture gives each test
 * a fresh database, and Dev supplies a complete record of which a test changes only the fields it
 * is about. The calls go in order: a row has to be created before it can be read, updated or
 * deleted.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/domain/employee.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"
#include "internal/store/store_test_util.h"

namespace velmar::store {
namespace {

using testing::OpenStore;
using testing::RunSqliteCli;
using testing::TempDir;

// Dereferences the parse result without checking it, so pass only well-formed RFC 3339 literals.
base::Time At(std::string_view text) { return *base::Time::ParseRFC3339(text); }

// Uses one timestamp for both CreatedAt and UpdatedAt and leaves ParticipantID at its default.
// Tests that look up by participant must set it themselves.
domain::Employee Dev(std::string id, std::string_view created) {
  return domain::Employee{.ID = std::move(id),
                          .AgentType = "003",
                          .RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "写代码"},
                          .ConversationID = "conv-1",
                          .TeamID = "1",
                          .Name = "小李",
                          .Title = "研发工程师",
                          .Role = "employee",
                          .Status = "active",
                          .CreatedAt = At(created),
                          .UpdatedAt = At(created)};
}

// The order of the members matters: db_ is built from dir_, and store_ opens db_. Destruction runs
// in reverse, so the store goes before the directory that holds its file.
class EmployeesTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string db_ = dir_.File("state.db");
  std::unique_ptr<SQLiteStore> store_ = OpenStore(db_);
  base::Context ctx_;
};

TEST_F(EmployeesTest, CreateKeepsTheRecordAndItsIndexedCopies) {
  // The +08:00 offset and the half second are deliberate. The columns hold 00:15:30.500000000Z, in
  // UTC with nine fraction digits, so that comparing them as text follows time order, while the
  // JSON keeps 08:15:30.5+08:00 as it was given.
  domain::Employee e = Dev("emp-1", "2025-03-01T08:15:30.5+08:00");
  ASSERT_TRUE(store_->CreateEmployee(ctx_, e));
  EXPECT_EQ(RunSqliteCli(
                db_, "SELECT status, role, team_id, conversation_id, updated_at, created_at FROM employees;"),
            "active|employee|1|conv-1|2025-03-01T00:15:30.500000000Z|2025-03-01T00:15:30.500000000Z\n");
  EXPECT_EQ(
      RunSqliteCli(db_, "SELECT value_json FROM employees;"),
      "{\"id\":\"emp-1\",\"agentType\":\"003\",\"runtimeConfig\":{\"systemPrompt\":\"写代码\",\"toolbox\":{"
      "\"toolGroups\":null,\"tools\":null,\"disabledTools\":null,\"skills\":null,\"disabledMcpServers\":null}"
      "},"
      "\"conversationId\":\"conv-1\",\"teamId\":\"1\",\"name\":\"小李\",\"title\":\"研发工程师\",\"role\":"
      "\"employee\",\"status\":\"active\",\"createdAt\":\"2025-03-01T08:15:30.5+08:00\",\"updatedAt\":"
      "\"2025-03-01T08:15:30.5+08:00\"}\n");

  auto got = store_->GetEmployee(ctx_, "emp-1");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, e);

  auto duplicate = store_->CreateEmployee(ctx_, e);
  ASSERT_FALSE(duplicate);
  // A second insert of the same ID surfaces as SQLite's constraint failure, so this checks for
  // that and not for ErrAlreadyExists.
  EXPECT_TRUE(isSQLiteConstraintError(std::optional<base::Error>(duplicate.error())))
      << duplicate.error().Text();
  EXPECT_TRUE(base::Is(store_->GetEmployee(ctx_, "nobody").error(), ErrNotFound));
}

TEST_F(EmployeesTest, ListIsOrderedByCreationTimeThenID) {
  // Inserted as b, c, a so that insertion order cannot pass for the expected one. c is a day older
  // and comes first; a and b share a time, so the ID decides between them.
  ASSERT_TRUE(store_->CreateEmployee(ctx_, Dev("b", "2025-03-02T00:00:00Z")));
  ASSERT_TRUE(store_->CreateEmployee(ctx_, Dev("c", "2025-03-01T00:00:00Z")));
  ASSERT_TRUE(store_->CreateEmployee(ctx_, Dev("a", "2025-03-02T00:00:00Z")));
  auto list = store_->ListEmployees(ctx_);
  ASSERT_TRUE(list);
  std::vector<std::string> ids;
  for (const auto& e : *list) ids.push_back(e.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
}

// The active employee of a participant is the first of the list that is active and has that
// participant ID, as a scan of ListEmployees would find it; an update that changes either is seen.
TEST_F(EmployeesTest, TheActiveEmployeeOfAParticipantIsTheFirstOfTheListThatMatches) {
  // Returns the stored record so that a test can change it and update it later. It uses
  // EXPECT_TRUE because the ASSERT macros return void and do not compile in a lambda that returns
  // a value.
  const auto hire = [&](std::string id, std::string_view created, std::string participant, std::string status) {
    domain::Employee e = Dev(std::move(id), created);
    e.ParticipantID = std::move(participant);
    e.Status = std::move(status);
    EXPECT_TRUE(store_->CreateEmployee(ctx_, e));
    return e;
  };
  hire("b", "2025-03-02T00:00:00Z", "p1", "active");
  hire("a", "2025-03-02T00:00:00Z", "p1", "active");
  domain::Employee gone = hire("c", "2025-03-01T00:00:00Z", "p1", "inactive");
  hire("d", "2025-03-01T00:00:00Z", "", "active");
  // The result has two layers: an error, or success with an optional that may be empty. Both give
  // "none" here, but an error also fails the EXPECT above the return.
  const auto found = [&](std::string_view participant) -> std::string {
    auto got = store_->FindActiveEmployeeByParticipant(ctx_, participant);
    EXPECT_TRUE(got) << got.error().Text();
    return got && *got ? (*got)->ID : "none";
  };
  // In list order the rows are c, d, a, b. For p1, c is inactive and d has no participant, so a
  // wins over b. An empty participant is matched like any other value and finds d, and P1 finds
  // nothing because case counts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"p1", "a"}, {"p2", "none"}, {"", "d"}, {"P1", "none"}};
  for (const auto& [participant, id] : cases) EXPECT_EQ(found(participant), id) << participant;

  // c is the oldest row, so once active it displaces a for p1. Moving it to p2 must then give p1
  // back to a, which shows that both fields are followed on update.
  gone.Status = "active";
  ASSERT_TRUE(store_->UpdateEmployee(ctx_, gone));
  EXPECT_EQ(found("p1"), "c");
  gone.ParticipantID = "p2";
  ASSERT_TRUE(store_->UpdateEmployee(ctx_, gone));
  EXPECT_EQ(found("p1"), "a");
  EXPECT_EQ(found("p2"), "c");
  EXPECT_EQ(*store_->FindActiveEmployeeByParticipant(ctx_, "p2"), std::optional<domain::Employee>(gone));
}

// A state.db from before the look-ups by participant and by run gets their indexes at its next
// opening, built over the rows already there.
TEST_F(EmployeesTest, AnOlderStateGetsTheLookUpIndexesAtItsNextOpening) {
  domain::Employee e = Dev("emp-1", "2025-03-01T00:00:00Z");
  e.ParticipantID = "p1";
  ASSERT_TRUE(store_->CreateEmployee(ctx_, e));
  ASSERT_TRUE(store_->Close());
  const std::string count =
      "SELECT count(*) FROM sqlite_master WHERE name IN ('idx_employees_participant_active', "
      "'idx_messages_run_created');";
  // Dropping the indexes stands in for an older file. The count of 0 is asserted before reopening,
  // since otherwise the later 2 would not prove that opening created them.
  RunSqliteCli(db_, "DROP INDEX idx_employees_participant_active; DROP INDEX idx_messages_run_created;");
  ASSERT_EQ(RunSqliteCli(db_, count), "0\n");

  store_ = OpenStore(db_);
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(RunSqliteCli(db_, count), "2\n");
  auto found = store_->FindActiveEmployeeByParticipant(ctx_, "p1");
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(*found, std::optional<domain::Employee>(e));
}

TEST_F(EmployeesTest, UpdateAndDeleteNeedTheRow) {
  domain::Employee e = Dev("emp-1", "2025-03-01T00:00:00Z");
  ASSERT_TRUE(store_->CreateEmployee(ctx_, e));
  e.Status = "inactive";
  e.TeamID = "2";
  e.ConversationID = "conv-2";
  e.UpdatedAt = At("2025-04-01T00:00:00Z");
  ASSERT_TRUE(store_->UpdateEmployee(ctx_, e));
  // The columns must change together with the JSON, otherwise queries on them would act on old
  // values. GetEmployee then checks the full record.
  EXPECT_EQ(RunSqliteCli(db_, "SELECT status, team_id, conversation_id, updated_at FROM employees;"),
            "inactive|2|conv-2|2025-04-01T00:00:00.000000000Z\n");
  EXPECT_EQ(*store_->GetEmployee(ctx_, "emp-1"), e);

  EXPECT_TRUE(
      base::Is(store_->UpdateEmployee(ctx_, Dev("ghost", "2025-03-01T00:00:00Z")).error(), ErrNotFound));
  ASSERT_TRUE(store_->DeleteEmployee(ctx_, "emp-1"));
  EXPECT_TRUE(base::Is(store_->DeleteEmployee(ctx_, "emp-1").error(), ErrNotFound));
  EXPECT_EQ(RunSqliteCli(db_, "SELECT count(*) FROM employees;"), "0\n");
}

TEST_F(EmployeesTest, ARowThatDoesNotDecodeFailsTheRead) {
  ASSERT_TRUE(store_->CreateEmployee(ctx_, Dev("good", "2025-03-01T00:00:00Z")));
  // The name is a number where the record has a string, so decoding fails. The insert names no
  // columns, so it needs one value for each column of the table and has to change when a column is
  // added.
  RunSqliteCli(
      db_,
      "INSERT INTO employees VALUES ('bad', '{\"id\":\"bad\",\"name\":7}', 'active', 'employee', '', '', "
      "'', '2025-03-02T00:00:00.000000000Z');");
  EXPECT_FALSE(store_->GetEmployee(ctx_, "bad"));
  // One undecodable row fails the whole list and is not skipped, while reading another row by its
  // ID still works.
  EXPECT_FALSE(store_->ListEmployees(ctx_));
  EXPECT_TRUE(store_->GetEmployee(ctx_, "good"));
}

TEST_F(EmployeesTest, AnEndedContextRunsNoStatement) {
  int statements = 0;
  // The trace is set after the store has opened, so statements run at opening are not counted. A
  // final count of 0 shows that the cancelled calls stopped before reaching SQL, and were not
  // merely undone.
  store_->SetStatementTrace([&](std::string_view) { ++statements; });
  auto [ended, cancel] = base::WithCancel(ctx_);
  cancel();
  EXPECT_TRUE(
      base::Is(store_->CreateEmployee(ended, Dev("x", "2025-03-01T00:00:00Z")).error(), base::kCanceled));
  EXPECT_TRUE(base::Is(store_->ListEmployees(ended).error(), base::kCanceled));
  EXPECT_TRUE(base::Is(store_->DeleteEmployee(ended, "x").error(), base::kCanceled));
  EXPECT_EQ(statements, 0);
}

}  // namespace
}  // namespace velmar::store
