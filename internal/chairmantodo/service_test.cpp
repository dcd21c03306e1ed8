// The todo service over a real state.db and a clock the tests move: what create, update and list
// store and answer, and that a refused change stores nothing.
#include "internal/chairmantodo/service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/temp_dir.h"

namespace velmar::chairmantodo {
namespace {

using namespace std::chrono_literals;

// Given at +08:00 so that the tests can see the conversion: 08:00 there is midnight UTC.
const base::Time kStart = *base::Time::ParseRFC3339("2026-07-01T08:00:00+08:00");

// Opens a database file inside dir. The ASSERT macros need a function returning void, so a failure
// is recorded with ADD_FAILURE and reported to the caller as null.
std::shared_ptr<store::SQLiteStore> OpenStore(const testsupport::TempDir& dir) {
  auto opened = store::NewSQLiteStoreWithConfig(dir.File("state.db"), "");
  if (!opened) {
    ADD_FAILURE() << opened.error().Text();
    return nullptr;
  }
  return std::move(*opened);
}

class TodoServiceTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests and helpers may use store_
  // without a null check.
  void SetUp() override { ASSERT_NE(store_, nullptr); }

  domain::ChairmanTodo MustCreate(ChairmanTodoInput input) {
    auto created = service_.Create(ctx_, input);
    EXPECT_TRUE(created) << created.error().Text();
    clock_.Advance(1s);
    return created.value_or(domain::ChairmanTodo{});
  }
  domain::ChairmanTodo MustUpdate(const std::string& id, const ChairmanTodoChanges& changes) {
    auto updated = service_.Update(ctx_, id, changes);
    EXPECT_TRUE(updated) << updated.error().Text();
    clock_.Advance(1s);
    return updated.value_or(domain::ChairmanTodo{});
  }
  // Reads from the store directly, past the service, so a test compares what was written and not
  // just what the call returned.
  domain::ChairmanTodo Stored(const std::string& id) { return store_->GetChairmanTodo(ctx_, id).value(); }
  std::vector<std::string> ListedIDs(const domain::ChairmanTodoFilter& filter) {
    std::vector<std::string> ids;
    // The list gets a name before the loop; ranging over a value taken from a temporary result
    // could leave the loop reading a destroyed object.
    const std::vector<domain::ChairmanTodo> todos = service_.List(ctx_, filter).value();
    for (const domain::ChairmanTodo& t : todos) ids.push_back(t.ID);
    return ids;
  }

  // The order of these members matters. Each is initialised from those above it: the store needs
  // the directory, the service needs the store and the clock. Destruction runs in reverse, so the
  // service goes before the clock it points to, and the store before its directory.
  testsupport::TempDir dir_;
  std::shared_ptr<store::SQLiteStore> store_ = OpenStore(dir_);
  base::ManualClock clock_{kStart};
  Service service_{store_, clock_};
  base::Context ctx_ = base::Context::Background();
};

TEST_F(TodoServiceTest, CreateStoresTheNormalisedTodoWithDefaults) {
  // Status, priority and source are left out, so the values checked for them below are the
  // defaults.
  const domain::ChairmanTodo todo =
      MustCreate({.Title = "  审批预算 ",
                  .Detail = " 下周前 ",
                  .AssigneeEmployeeID = " e1",
                  .Tags = {" ", "a", " a ", "b"},
                  .DueAt = *base::Time::ParseRFC3339("2026-07-02T18:00:00+08:00")});
  EXPECT_TRUE(todo.ID.starts_with("todo-")) << todo.ID;
  EXPECT_EQ(todo.ID.size(), 5u + 24u);
  EXPECT_EQ(todo.Title, "审批预算");
  EXPECT_EQ(todo.Detail, "下周前");
  EXPECT_EQ(todo.Status, "pending");
  EXPECT_EQ(todo.Priority, "normal");
  EXPECT_EQ(todo.Source, "user");
  EXPECT_EQ(todo.AssigneeEmployeeID, " e1") << "IDs are kept as given";
  // Trimming turns the four tags into "", "a", "a" and "b"; the blank and the repeat are dropped,
  // and the first-seen order stays.
  EXPECT_EQ(todo.Tags, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(todo.DueAt);
  // The due time is normalised to UTC as well: 18:00 at +08:00 is 10:00Z.
  EXPECT_EQ(todo.DueAt->FormatRFC3339Nano(), "2026-07-02T10:00:00Z");
  EXPECT_EQ(todo.CreatedAt.FormatRFC3339Nano(), "2026-07-01T00:00:00Z");
  EXPECT_EQ(todo.UpdatedAt, todo.CreatedAt);
  EXPECT_FALSE(todo.CompletedAt);
  EXPECT_FALSE(todo.ArchivedAt);
  // Comparing whole records shows that every field survives the trip through the database,
  // including the times.
  EXPECT_EQ(Stored(todo.ID), todo);
}

TEST_F(TodoServiceTest, CreatedInAFinalStatusItCarriesThatStatusTime) {
  const domain::ChairmanTodo completed = MustCreate({.Title = "x", .Status = "completed"});
  // An unset time would not equal a set one, so this checks presence and value together.
  EXPECT_EQ(completed.CompletedAt, completed.CreatedAt);
  EXPECT_FALSE(completed.ArchivedAt);
  const domain::ChairmanTodo archived = MustCreate({.Title = "y", .Status = "archived", .Source = "tool"});
  EXPECT_EQ(archived.ArchivedAt, archived.CreatedAt);
  EXPECT_FALSE(archived.CompletedAt);
  EXPECT_EQ(archived.Source, "tool");
}

TEST_F(TodoServiceTest, RefusedCreatesStoreNothing) {
  // Status, priority and source must match exactly: letter case counts and blanks are not trimmed.
  // The message quotes the value as given, which is why " pending" leaves two spaces after the
  // colon.
  const struct {
    ChairmanTodoInput input;
    std::string error;
  } cases[] = {
      {{.Title = " \t"}, "待办标题不能为空"},
      {{.Title = "x", .Status = "Pending"}, "待办状态无效: Pending"},
      {{.Title = "x", .Status = " pending"}, "待办状态无效:  pending"},
      {{.Title = "x", .Priority = "URGENT"}, "待办优先级无效: URGENT"},
      {{.Title = "x", .Source = "agent"}, "待办来源无效: agent"},
      // The status is checked before the priority, the priority before the source.
      {{.Title = "x", .Status = "bad", .Priority = "bad", .Source = "bad"}, "待办状态无效: bad"},
      {{.Title = "x", .Priority = "bad", .Source = "bad"}, "待办优先级无效: bad"},
  };
  for (const auto& c : cases) {
    auto got = service_.Create(ctx_, c.input);
    // ASSERT rather than EXPECT, because the next line reads the error, which exists only on
    // failure.
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().Text(), c.error);
  }
  EXPECT_TRUE(service_.List(ctx_, {.IncludeArchived = true}).value().empty());
}

TEST_F(TodoServiceTest, StatusChangesKeepTheirTimesInStep) {
  const domain::ChairmanTodo todo = MustCreate({.Title = "x"});

  const domain::ChairmanTodo completed = MustUpdate(todo.ID, {.Status = "completed"});
  ASSERT_TRUE(completed.CompletedAt);
  // Both come from the same clock reading in Update.
  EXPECT_EQ(*completed.CompletedAt, completed.UpdatedAt);

  const domain::ChairmanTodo again = MustUpdate(todo.ID, {.Status = "completed"});
  EXPECT_EQ(again.CompletedAt, completed.CompletedAt) << "the first completion stays";
  EXPECT_TRUE(completed.UpdatedAt.Before(again.UpdatedAt));
  // Puts the earlier update time back into a copy and compares the whole record, so a change in
  // any other field would fail the test.
  domain::ChairmanTodo only_time_moved = again;
  only_time_moved.UpdatedAt = completed.UpdatedAt;
  EXPECT_EQ(only_time_moved, completed);

  const domain::ChairmanTodo archived = MustUpdate(todo.ID, {.Status = "archived"});
  EXPECT_FALSE(archived.CompletedAt);
  ASSERT_TRUE(archived.ArchivedAt);
  const domain::ChairmanTodo archived_again = MustUpdate(todo.ID, {.Status = "archived"});
  EXPECT_EQ(archived_again.ArchivedAt, archived.ArchivedAt);

  // Leaving the archive is an ordinary status change, and it clears the archive time without
  // restoring the earlier completion.
  const domain::ChairmanTodo reopened = MustUpdate(todo.ID, {.Status = "in_progress"});
  EXPECT_FALSE(reopened.ArchivedAt);
  EXPECT_FALSE(reopened.CompletedAt);
  EXPECT_EQ(Stored(todo.ID), reopened);
  EXPECT_EQ(reopened.CreatedAt, todo.CreatedAt);
}

TEST_F(TodoServiceTest, PresentEmptyChangesApplyAndAbsentOnesLeaveTheField) {
  const base::Time due = *base::Time::ParseRFC3339("2026-07-02T10:00:00Z");
  // Every field gets a value that is neither empty nor its default. After the clearing update,
  // "pending" and "normal" can then come only from the empty changes, and a field that was not
  // cleared would show.
  const domain::ChairmanTodo todo = MustCreate({.Title = "x",
                                                .Detail = "d",
                                                .Status = "blocked",
                                                .Priority = "high",
                                                .AssigneeEmployeeID = "e1",
                                                .RelatedConversationID = "conv-1",
                                                .RelatedEmployeeID = "e2",
                                                .Tags = {"a"},
                                                .Source = "tool",
                                                .SourceAgentID = "p1",
                                                .SourceEmployeeID = "p1",
                                                .DueAt = due});

  // With no member present the update is still written, so only the update time may differ from
  // the created record.
  const domain::ChairmanTodo untouched = MustUpdate(todo.ID, {});
  domain::ChairmanTodo want = todo;
  want.UpdatedAt = untouched.UpdatedAt;
  EXPECT_EQ(untouched, want) << "an empty change moves only the update time";

  // The vector type is spelled out because a bare {} would make the optional absent, leaving the
  // tags alone instead of clearing them.
  const domain::ChairmanTodo cleared = MustUpdate(todo.ID, {.Title = " y ",
                                                            .Detail = " ",
                                                            .Status = "",
                                                            .Priority = "",
                                                            .AssigneeEmployeeID = "",
                                                            .RelatedConversationID = "",
                                                            .RelatedEmployeeID = "",
                                                            .Tags = std::vector<std::string>{}});
  EXPECT_EQ(cleared.Title, "y");
  EXPECT_EQ(cleared.Detail, "");
  EXPECT_EQ(cleared.Status, "pending");
  EXPECT_EQ(cleared.Priority, "normal");
  EXPECT_EQ(cleared.AssigneeEmployeeID, "");
  EXPECT_EQ(cleared.RelatedConversationID, "");
  EXPECT_EQ(cleared.RelatedEmployeeID, "");
  EXPECT_TRUE(cleared.Tags.empty());
  EXPECT_EQ(cleared.DueAt, due) << "a due time cannot be removed";
  // ChairmanTodoChanges has no members for the source fields, so an update cannot reach them.
  EXPECT_EQ(cleared.Source, "tool");
  EXPECT_EQ(cleared.SourceAgentID, "p1");
  EXPECT_EQ(cleared.SourceEmployeeID, "p1");
  // The JSON form shows that cleared fields are omitted altogether, not written as empty strings
  // or lists.
  const base::Json stored = base::ToJson(Stored(todo.ID));
  EXPECT_FALSE(stored.contains("detail"));
  EXPECT_FALSE(stored.contains("tags"));
  EXPECT_FALSE(stored.contains("assigneeEmployeeId"));

  const domain::ChairmanTodo moved =
      MustUpdate(todo.ID, {.Tags = std::vector<std::string>{" b", "b", ""},
                           .DueAt = *base::Time::ParseRFC3339("2026-08-01T09:30:00+08:00")});
  // " b" is trimmed to "b", the second "b" is a repeat and the empty tag is dropped, leaving one.
  EXPECT_EQ(moved.Tags, (std::vector<std::string>{"b"}));
  EXPECT_EQ(moved.DueAt->FormatRFC3339Nano(), "2026-08-01T01:30:00Z");
}

TEST_F(TodoServiceTest, RefusedUpdatesStoreNothing) {
  const domain::ChairmanTodo todo = MustCreate({.Title = "x", .Detail = "d"});
  // These rows pair a valid change with a refused one. In the second, the new detail has already
  // been applied to the working copy when the status is refused; in the third, the status has
  // been. Neither may reach the store.
  const struct {
    ChairmanTodoChanges changes;
    std::string error;
  } cases[] = {
      {{.Title = " ", .Detail = "new"}, "待办标题不能为空"},
      {{.Detail = "new", .Status = " completed"}, "待办状态无效:  completed"},
      {{.Status = "completed", .Priority = "URGENT"}, "待办优先级无效: URGENT"},
  };
  for (const auto& c : cases) {
    auto got = service_.Update(ctx_, todo.ID, c.changes);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().Text(), c.error);
    // The comparison takes in the update time, so a refused call must not move that either.
    EXPECT_EQ(Stored(todo.ID), todo) << c.error;
  }
  // The ID has the right shape but was never created, so the failure comes from the lookup and not
  // from the ID's form.
  auto unknown = service_.Update(ctx_, "todo-000000000000000000000000", {.Status = "completed"});
  ASSERT_FALSE(unknown);
  // The store's own error comes through the service unchanged, so callers can test for it with
  // base::Is.
  EXPECT_TRUE(base::Is(unknown.error(), store::ErrNotFound));
  EXPECT_EQ(unknown.error().Text(), "not found");
}

TEST_F(TodoServiceTest, ListLeavesArchivedOutUnlessAskedAndOrdersByCreation) {
  // Priorities run against creation order, with the low one first, so a listing sorted by urgency
  // would fail. MustCreate moves the clock between the four, which makes their creation times
  // distinct.
  const std::string a = MustCreate({.Title = "a", .Priority = "low"}).ID;
  const std::string b = MustCreate({.Title = "b", .Priority = "urgent", .AssigneeEmployeeID = "e1"}).ID;
  const std::string c = MustCreate({.Title = "c", .Status = "archived", .Priority = "urgent"}).ID;
  const std::string d = MustCreate({.Title = "d", .Status = "completed", .AssigneeEmployeeID = "e1"}).ID;
  // The conditions of a filter must all hold. Asking for status "archived" without IncludeArchived
  // therefore selects nothing, and a status that does not exist gives an empty list, not an error.
  const struct {
    domain::ChairmanTodoFilter filter;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {a, b, d}},
      {{.IncludeArchived = true}, {a, b, c, d}},
      {{.Status = "archived"}, {}},
      {{.Status = "archived", .IncludeArchived = true}, {c}},
      {{.Priority = "urgent"}, {b}},
      {{.Priority = "urgent", .IncludeArchived = true}, {b, c}},
      {{.AssigneeEmployeeID = "e1"}, {b, d}},
      {{.Status = "completed", .AssigneeEmployeeID = "e1"}, {d}},
      {{.Status = "bogus"}, {}},
  };
  // Inside the loop c is the table row and hides the ID of the same name, which the table has
  // already copied.
  for (const auto& c : cases) {
    EXPECT_EQ(ListedIDs(c.filter), c.want) << c.filter.Status << "|" << c.filter.Priority << "|"
                                           << c.filter.AssigneeEmployeeID << "|" << c.filter.IncludeArchived;
  }
}

// Uses no fixture, as no database is needed. Each operation checks for the store before it does
// anything else, so all three return the same error instead of dereferencing null.
TEST(TodoServiceWithoutStoreTest, EveryOperationSaysTheStoreIsUnavailable) {
  const Service service(nullptr);
  const base::Context ctx = base::Context::Background();
  EXPECT_EQ(service.List(ctx, {}).error().Text(), "待办存储不可用");
  EXPECT_EQ(service.Create(ctx, {.Title = "x"}).error().Text(), "待办存储不可用");
  EXPECT_EQ(service.Update(ctx, "todo-1", {}).error().Text(), "待办存储不可用");
}

}  // namespace
}  // namespace velmar::chairmantodo
