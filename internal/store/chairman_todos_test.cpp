#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/domain/chairman_todo.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::IDsOf;
using testing::Moment;

domain::ChairmanTodo Todo(std::string id, base::Time created, std::string_view status,
                          std::string_view priority, std::string assignee = "") {
  domain::ChairmanTodo t;
  t.ID = std::move(id);
  t.Title = "审阅 " + t.ID;
  t.Status = std::string(status);
  t.Priority = std::string(priority);
  t.AssigneeEmployeeID = std::move(assignee);
  t.Tags = {"review"};
  t.Source = "user";
  t.CreatedAt = created;
  t.UpdatedAt = created;
  return t;
}

class ChairmanTodosTest : public testing::RecordStoreTest {
 protected:
  void Create(const domain::ChairmanTodo& t) {
    auto st = store_->CreateChairmanTodo(ctx_, t);
    ASSERT_TRUE(st) << st.error().Text();
  }
  std::vector<std::string> List(const domain::ChairmanTodoFilter& filter) {
    auto list = store_->ListChairmanTodos(ctx_, filter);
    EXPECT_TRUE(list) << list.error().Text();
    return list ? IDsOf(*list) : std::vector<std::string>{};
  }
};

TEST_F(ChairmanTodosTest, ListFiltersAndKeepsCreationOrderWithArchivedHidden) {
  Create(Todo("todo-b", Moment(1), "pending", "low"));
  Create(Todo("todo-a", Moment(1), "pending", "normal"));               // same time as todo-b: ID order
  Create(Todo("todo-c", Moment(2), "in_progress", "urgent", "emp-1"));  // urgent but later: after
  Create(Todo("todo-d", Moment(3), "archived", "high", "emp-1"));
  Create(Todo("todo-e", Moment(4), "completed", "urgent", "emp-2"));

  struct Case {
    std::string name;
    domain::ChairmanTodoFilter filter;
    std::vector<std::string> want;
  } cases[] = {
      {"default hides archived", {}, {"todo-a", "todo-b", "todo-c", "todo-e"}},
      {"with archived", {.IncludeArchived = true}, {"todo-a", "todo-b", "todo-c", "todo-d", "todo-e"}},
      {"archived status needs IncludeArchived", {.Status = "archived"}, {}},
      {"archived status with IncludeArchived", {.Status = "archived", .IncludeArchived = true}, {"todo-d"}},
      {"priority", {.Priority = "urgent"}, {"todo-c", "todo-e"}},
      {"assignee", {.AssigneeEmployeeID = "emp-1"}, {"todo-c"}},
      {"assignee with archived",
       {.AssigneeEmployeeID = "emp-1", .IncludeArchived = true},
       {"todo-c", "todo-d"}},
      {"status and priority", {.Status = "completed", .Priority = "urgent"}, {"todo-e"}},
      {"no match", {.Status = "blocked"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(List(c.filter), c.want) << c.name;
}

TEST_F(ChairmanTodosTest, UpdateRewritesTheCopiesButNeverTheCreationTime) {
  Create(Todo("todo-1", Moment(1), "pending", "normal"));
  // The replacement has a creation time of its own, Moment(50), so the test can tell whether the
  // created_at column follows the update.
  domain::ChairmanTodo changed = Todo("todo-1", Moment(50), "completed", "high", "emp-9");
  changed.UpdatedAt = Moment(60);
  changed.CompletedAt = Moment(60);
  ASSERT_TRUE(store_->UpdateChairmanTodo(ctx_, changed));

  // created_at still reads 00:00:01, from Moment(1), while updated_at reads 00:01:00, from
  // Moment(60).
  EXPECT_EQ(Sql("SELECT status, priority, assignee_employee_id, created_at, updated_at FROM chairman_todos"),
            "completed|high|emp-9|2025-03-01T00:00:01.000000000Z|2025-03-01T00:01:00.000000000Z\n");
  auto got = store_->GetChairmanTodo(ctx_, "todo-1");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, changed);
}

TEST_F(ChairmanTodosTest, MissingTodos) {
  auto get = store_->GetChairmanTodo(ctx_, "todo-x");
  ASSERT_FALSE(get);
  EXPECT_TRUE(base::Is(get.error(), ErrNotFound));
  auto update = store_->UpdateChairmanTodo(ctx_, Todo("todo-x", Moment(1), "pending", "low"));
  ASSERT_FALSE(update);
  EXPECT_TRUE(base::Is(update.error(), ErrNotFound));
  EXPECT_EQ(Sql("SELECT count(*) FROM chairman_todos"), "0\n");

  Create(Todo("todo-1", Moment(1), "pending", "low"));
  EXPECT_TRUE(
      isSQLiteConstraintError(store_->CreateChairmanTodo(ctx_, Todo("todo-1", Moment(2), "pending", "low"))));
}

}  // namespace
}  // namespace velmar::store
