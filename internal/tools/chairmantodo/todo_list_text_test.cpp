#include "internal/tools/chairmantodo/todo_list_text.h"

#include <gtest/gtest.h>

namespace velmar::tools::chairmantodo {
namespace {

TEST(TodoListTextTest, NamesEachTodoWithItsAssigneeOnlyWhenItHasOne) {
  EXPECT_EQ(renderChairmanTodos({}), "当前没有董事长待办。");
  EXPECT_EQ(renderChairmanTodos({{.ID = "todo-1", .Title = "x", .Status = "pending", .Priority = "normal"},
                                 {.ID = "todo-2",
                                  .Title = "审批",
                                  .Status = "in_progress",
                                  .Priority = "urgent",
                                  .AssigneeEmployeeID = "e7"}}),
            "董事长待办：\n"
            "- [pending] x（ID: todo-1，优先级: normal）\n"
            "- [in_progress] 审批（ID: todo-2，优先级: urgent，负责人: e7）");
}

}  // namespace
}  // namespace velmar::tools::chairmantodo
