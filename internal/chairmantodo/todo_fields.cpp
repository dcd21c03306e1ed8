#include "internal/chairmantodo/todo_fields.h"

#include <algorithm>
#include <array>

#include "internal/base/text.h"

namespace velmar::chairmantodo {
namespace {

constexpr std::array<std::string_view, 5> kStatuses = {domain::kTodoPending, domain::kTodoInProgress,
                                                       domain::kTodoBlocked, domain::kTodoCompleted,
                                                       domain::kTodoArchived};
constexpr std::array<std::string_view, 4> kPriorities = {
    domain::kTodoPriorityLow, domain::kTodoPriorityNormal, domain::kTodoPriorityHigh,
    domain::kTodoPriorityUrgent};
constexpr std::array<std::string_view, 2> kSources = {domain::kTodoSourceTool, domain::kTodoSourceUser};

template <std::size_t N>
base::Result<std::string> oneOf(const std::array<std::string_view, N>& allowed, std::string_view value,
                                std::string_view fallback, std::string_view refusal) {
  // Trimming serves only this blank test. The search below sees the raw value, so " \t" gives the
  // fallback while " pending" is refused. The fallback itself is not checked against the table.
  if (base::TrimSpace(value).empty()) return std::string(fallback);
  if (std::ranges::find(allowed, value) == allowed.end()) {
    return base::Fail(
        base::Error::New(std::string(refusal) + std::string(value), base::ErrorKind::kInvalidArgument));
  }
  return std::string(value);
}

// Sets the time while the todo is in status, keeps one already set, and clears it otherwise.
void statusTime(std::optional<base::Time>& at, bool in_status, const base::Time& now) {
  if (!in_status) {
    at.reset();
  } else if (!at) {
    at = now;
  }
}

}  // namespace

base::Result<domain::ChairmanTodoStatus> normalizeStatus(std::string_view value, std::string_view fallback) {
  return oneOf(kStatuses, value, fallback, "待办状态无效: ");
}

base::Result<domain::ChairmanTodoPriority> normalizePriority(std::string_view value) {
  return oneOf(kPriorities, value, domain::kTodoPriorityNormal, "待办优先级无效: ");
}

base::Result<domain::ChairmanTodoSource> normalizeSource(std::string_view value) {
  return oneOf(kSources, value, domain::kTodoSourceUser, "待办来源无效: ");
}

std::vector<std::string> normalizeTags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  for (const std::string& tag : tags) {
    const std::string_view trimmed = base::TrimSpace(tag);
    // Comparing the trimmed form with what is already kept makes " a " a repeat of "a". The search
    // is linear over the kept tags.
    if (trimmed.empty() || std::ranges::find(kept, trimmed) != kept.end()) continue;
    kept.emplace_back(trimmed);
  }
  return kept;
}

std::optional<base::Time> cloneTime(const std::optional<base::Time>& t) {
  if (!t) return std::nullopt;
  return t->UTC();
}

void applyStatusTimes(domain::ChairmanTodo& todo, const base::Time& now) {
  // Status must hold its new value before this runs. Moving from completed to archived then clears
  // CompletedAt and sets ArchivedAt in the same call.
  statusTime(todo.CompletedAt, todo.Status == domain::kTodoCompleted, now);
  statusTime(todo.ArchivedAt, todo.Status == domain::kTodoArchived, now);
}

}  // namespace velmar::chairmantodo
