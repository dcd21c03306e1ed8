/*
 * Turns the loosely typed arguments of a board tool call into trimmed text, ID lists, a UTC time
 * and plan items. The time and plan readers can fail and build their errors with invalid; the
 * other two have no error to return.
 */
#include "internal/tools/teamtasks/board_arguments.h"

#include <string>

#include "internal/base/error.h"
#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::tools::teamtasks {
namespace {

base::Error invalid(std::string text) { return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument); }

// An absent member reads as "", so a missing field and an empty one look the same to the caller.
std::string memberText(const base::AnyJson& object, std::string_view key) {
  const auto it = object.find(std::string(key));
  return it == object.end() ? std::string() : toolapi::argumentText(*it);
}

}  // namespace

std::string trimmedArg(const toolapi::ToolArguments& arguments, std::initializer_list<std::string_view> keys) {
  return std::string(base::TrimSpace(toolapi::stringArgAny(arguments, keys)));
}

std::vector<domain::ID> stringIDsArg(const toolapi::ToolArguments& arguments, std::string_view key) {
  std::vector<domain::ID> ids;
  for (const std::string& item : toolapi::stringSliceArg(arguments, key)) {
    std::string_view id = base::TrimSpace(item);
    // The emptiness test follows the trim, so an item such as "\t" is dropped too.
    if (!id.empty()) ids.emplace_back(id);
  }
  return ids;
}

base::Result<std::optional<base::Time>> parseOptionalTime(std::string_view text) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return std::optional<base::Time>();
  auto parsed = base::Time::ParseRFC3339(trimmed);
  if (!parsed) return base::Fail(invalid("截止时间必须使用 RFC3339 格式"));
  // For example, 08:00 at +08:00 becomes 00:00Z.
  return std::optional<base::Time>(parsed->UTC());
}

base::Result<std::vector<teamtask::PlanTodoInput>> parseTeamTaskPlanTodos(const toolapi::ToolArguments& arguments) {
  const auto found = arguments.find("todos");
  // A string holding "[]" is not parsed and is refused like a missing key.
  if (found == arguments.end() || !found->second.Get().is_array()) {
    return base::Fail(invalid("todos 必须是数组"));
  }
  std::vector<teamtask::PlanTodoInput> todos;
  for (const base::AnyJson& item : found->second.Get()) {
    // One bad item fails the whole plan; no partial list is returned.
    if (!item.is_object()) return base::Fail(invalid("todos 中的每一项都必须是对象"));
    todos.push_back({.ID = std::string(base::TrimSpace(memberText(item, "id"))),
                     .Content = memberText(item, "content"),
                     .Status = std::string(base::TrimSpace(memberText(item, "status"))),
                     .Note = memberText(item, "note")});
  }
  return todos;
}

}  // namespace velmar::tools::teamtasks
