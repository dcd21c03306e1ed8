// The todo list as chairman_todo_list tells it to the model: one line per todo, in list order, with
// its status, title, ID, priority and, when it has one, its assignee.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <vector>

#include "internal/domain/chairman_todo.h"

namespace velmar::tools::chairmantodo {

// "当前没有董事长待办。" for none; otherwise "董事长待办：" and, per todo, a line break and
// "- [status] title（ID: id，优先级: priority[，负责人: assignee]）".
std::string renderChairmanTodos(const std::vector<domain::ChairmanTodo>& todos);

}  // namespace velmar::tools::chairmantodo
