// The chairman's todo list: items that the user, or an agent through a tool, adds for the chairman
// or assigns to an employee.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"

namespace velmar::domain {

using ChairmanTodoStatus = std::string;
inline constexpr std::string_view kTodoPending = "pending";  // the default
inline constexpr std::string_view kTodoInProgress = "in_progress";
inline constexpr std::string_view kTodoBlocked = "blocked";
inline constexpr std::string_view kTodoCompleted = "completed";
inline constexpr std::string_view kTodoArchived = "archived";

using ChairmanTodoPriority = std::string;
inline constexpr std::string_view kTodoPriorityLow = "low";
inline constexpr std::string_view kTodoPriorityNormal = "normal";  // the default
inline constexpr std::string_view kTodoPriorityHigh = "high";
inline constexpr std::string_view kTodoPriorityUrgent = "urgent";

// Who added a todo.
using ChairmanTodoSource = std::string;
inline constexpr std::string_view kTodoSourceUser = "user";  // the default
inline constexpr std::string_view kTodoSourceTool = "tool";

struct ChairmanTodo {
  domain::ID ID;  // "todo" prefix
  std::string Title;
  std::string Detail;
  ChairmanTodoStatus Status;
  ChairmanTodoPriority Priority;
  domain::ID AssigneeEmployeeID;
  domain::ID RelatedConversationID;
  domain::ID RelatedEmployeeID;
  std::vector<std::string> Tags;  // trimmed, without empties or repeats
  ChairmanTodoSource Source;
  domain::ID SourceAgentID;  // the agent that added it through a tool
  domain::ID SourceEmployeeID;
  std::optional<base::Time> DueAt;
  std::optional<base::Time> CompletedAt;
  std::optional<base::Time> ArchivedAt;
  base::Time CreatedAt;
  base::Time UpdatedAt;

  bool operator==(const ChairmanTodo&) const = default;
};

constexpr auto JsonFields(std::type_identity<ChairmanTodo>) {
  using base::JsonField;
  using enum base::Omit;
  using T = ChairmanTodo;
  return std::tuple{JsonField("id", &T::ID),
                    JsonField("title", &T::Title),
                    JsonField("detail", &T::Detail, kEmpty),
                    JsonField("status", &T::Status),
                    JsonField("priority", &T::Priority),
                    JsonField("assigneeEmployeeId", &T::AssigneeEmployeeID, kEmpty),
                    JsonField("relatedConversationId", &T::RelatedConversationID, kEmpty),
                    JsonField("relatedEmployeeId", &T::RelatedEmployeeID, kEmpty),
                    JsonField("tags", &T::Tags, kEmpty),
                    JsonField("source", &T::Source),
                    JsonField("sourceAgentId", &T::SourceAgentID, kEmpty),
                    JsonField("sourceEmployeeId", &T::SourceEmployeeID, kEmpty),
                    JsonField("dueAt", &T::DueAt, kEmpty),
                    JsonField("completedAt", &T::CompletedAt, kEmpty),
                    JsonField("archivedAt", &T::ArchivedAt, kEmpty),
                    JsonField("createdAt", &T::CreatedAt),
                    JsonField("updatedAt", &T::UpdatedAt)};
}

// Which todos a listing returns: each empty text ignored; archived todos only with
// IncludeArchived. Not serialised.
struct ChairmanTodoFilter {
  ChairmanTodoStatus Status;
  ChairmanTodoPriority Priority;
  domain::ID AssigneeEmployeeID;
  bool IncludeArchived = false;
};

}  // namespace velmar::domain
