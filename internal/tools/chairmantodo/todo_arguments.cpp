#include "internal/tools/chairmantodo/todo_arguments.h"

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::tools::chairmantodo {

std::optional<std::string> stringPointerArg(const toolapi::ToolArguments& arguments,
                                            std::initializer_list<std::string_view> keys) {
  // The caller's key order decides, not the order in the call, so the preferred spelling goes
  // first.
  for (std::string_view key : keys) {
    if (auto it = arguments.find(std::string(key)); it != arguments.end())
      return toolapi::argumentText(it->second.Get());
  }
  return std::nullopt;
}

base::Result<std::optional<base::Time>> chairmanTodoDueAt(const toolapi::ToolArguments& arguments) {
  const std::string text = toolapi::stringArgAny(arguments, {"due_at", "dueAt"});
  const std::string_view trimmed = base::TrimSpace(text);
  // Blank text succeeds with no time, while text that does not parse fails below.
  if (trimmed.empty()) return std::optional<base::Time>();
  auto parsed = base::Time::ParseRFC3339(trimmed);
  if (!parsed)
    return base::Fail(base::Error::New(std::string(kDueAtFormatError), base::ErrorKind::kInvalidArgument));
  // The offset is folded into the instant: 18:00+08:00 becomes 10:00Z.
  return std::optional<base::Time>(parsed->UTC());
}

std::vector<std::string> chairmanTodoTags(const base::AnyJson& value) {
  std::vector<std::string> tags;
  if (value.is_array()) {
    for (const base::AnyJson& element : value) tags.push_back(toolapi::argumentText(element));
  } else if (value.is_string() && !base::TrimSpace(value.get_ref<const std::string&>()).empty()) {
    // Pieces keep their blanks: "a,b, a" gives "a", "b" and " a".
    for (std::string_view piece : base::Split(value.get_ref<const std::string&>(), ','))
      tags.emplace_back(piece);
  }
  return tags;
}

std::optional<std::vector<std::string>> tagsArg(const toolapi::ToolArguments& arguments) {
  const auto it = arguments.find("tags");
  // No key gives nullopt, whereas an empty list under the key gives a present, empty vector.
  if (it == arguments.end()) return std::nullopt;
  return chairmanTodoTags(it->second.Get());
}

base::Result<::velmar::chairmantodo::ChairmanTodoChanges> chairmanTodoUpdateInput(
    const toolapi::ToolArguments& arguments) {
  ::velmar::chairmantodo::ChairmanTodoChanges changes{
      .Title = stringPointerArg(arguments, {"title"}),
      .Detail = stringPointerArg(arguments, {"detail"}),
      .Status = stringPointerArg(arguments, {"status"}),
      .Priority = stringPointerArg(arguments, {"priority"}),
      .AssigneeEmployeeID = stringPointerArg(arguments, {"assignee_employee_id", "assigneeEmployeeId"}),
      .RelatedConversationID =
          stringPointerArg(arguments, {"related_conversation_id", "relatedConversationId"}),
      .RelatedEmployeeID = stringPointerArg(arguments, {"related_employee_id", "relatedEmployeeId"}),
      .Tags = tagsArg(arguments)};
  // chairmanTodoDueAt would also accept "dueAt", so this test is what keeps that spelling alone
  // from setting a due time.
  if (arguments.contains("due_at")) {
    VELMAR_ASSIGN_OR_RETURN(changes.DueAt, chairmanTodoDueAt(arguments));
  }
  return changes;
}

}  // namespace velmar::tools::chairmantodo
