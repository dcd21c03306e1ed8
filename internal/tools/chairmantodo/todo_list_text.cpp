#include "internal/tools/chairmantodo/todo_list_text.h"

namespace velmar::tools::chairmantodo {

std::string renderChairmanTodos(const std::vector<domain::ChairmanTodo>& todos) {
  if (todos.empty()) return "当前没有董事长待办。";
  std::string text = "董事长待办：";
  for (const domain::ChairmanTodo& todo : todos) {
    // The line break leads each item, so the text ends without one.
    text += "\n- [" + todo.Status + "] " + todo.Title + "（ID: " + todo.ID + "，优先级: " + todo.Priority;
    if (!todo.AssigneeEmployeeID.empty()) text += "，负责人: " + todo.AssigneeEmployeeID;
    text += "）";
  }
  return text;
}

}  // namespace velmar::tools::chairmantodo
