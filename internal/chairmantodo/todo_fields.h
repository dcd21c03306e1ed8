// The rules of a todo's fields that every change goes through: which statuses, priorities and
// sources exist and what a blank one stands for, how tags are cleaned, and which status times a
// status carries.
//
// The enumerations are compared exactly, without trimming: a caller that wants blanks forgiven
// trims before it asks (the agent tools do, the endpoints do not), so " pending" is refused here.
//
// Errors: kInvalidArgument, their texts naming the value as given.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/chairman_todo.h"

namespace velmar::chairmantodo {

// A blank value gives fallback; otherwise one of the five statuses exactly, else
// "待办状态无效: <value>".
base::Result<domain::ChairmanTodoStatus> normalizeStatus(std::string_view value, std::string_view fallback);

// A blank value gives "normal"; otherwise one of the four priorities exactly, else
// "待办优先级无效: <value>".
base::Result<domain::ChairmanTodoPriority> normalizePriority(std::string_view value);

// A blank value gives "user"; otherwise "tool" or "user" exactly, else "待办来源无效: <value>".
base::Result<domain::ChairmanTodoSource> normalizeSource(std::string_view value);

// Each tag trimmed, blank ones and exact repeats of an earlier one dropped, in first-seen order.
std::vector<std::string> normalizeTags(const std::vector<std::string>& tags);

// The time in UTC; absent stays absent.
std::optional<base::Time> cloneTime(const std::optional<base::Time>& t);

// A "completed" todo keeps its completion time or gets now, any other loses it; likewise an
// "archived" todo and its archive time. At most one of the two is ever set.
void applyStatusTimes(domain::ChairmanTodo& todo, const base::Time& now);

}  // namespace velmar::chairmantodo
