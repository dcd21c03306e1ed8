#include "internal/chairmantodo/service.h"

#include "internal/base/text.h"
#include "internal/chairmantodo/todo_fields.h"
#include "internal/domain/id.h"
#include "internal/store/chairman_todo_store.h"

namespace velmar::chairmantodo {

// The extern declarations in service.h give these const objects external linkage; without them
// they would be local to this file.
const base::Error ErrTodoStoreUnavailable =
    base::Error::Sentinel("待办存储不可用", base::ErrorKind::kUnavailable);
const base::Error ErrBlankTodoTitle =
    base::Error::Sentinel("待办标题不能为空", base::ErrorKind::kInvalidArgument);

namespace {

base::Result<std::string> requiredTitle(std::string_view title) {
  const std::string_view trimmed = base::TrimSpace(title);
  if (trimmed.empty()) return base::Fail(ErrBlankTodoTitle);
  // Copied because trimmed only views the caller's text.
  return std::string(trimmed);
}

// Applies the present changes in field order; the first refusal leaves the rest unapplied.
base::Status applyChanges(domain::ChairmanTodo& todo, const ChairmanTodoChanges& changes) {
  if (changes.Title) {
    VELMAR_ASSIGN_OR_RETURN(todo.Title, requiredTitle(*changes.Title));
  }
  if (changes.Detail) todo.Detail = std::string(base::TrimSpace(*changes.Detail));
  if (changes.Status) {
    VELMAR_ASSIGN_OR_RETURN(todo.Status, normalizeStatus(*changes.Status, domain::kTodoPending));
  }
  if (changes.Priority) {
    VELMAR_ASSIGN_OR_RETURN(todo.Priority, normalizePriority(*changes.Priority));
  }
  if (changes.AssigneeEmployeeID) todo.AssigneeEmployeeID = *changes.AssigneeEmployeeID;
  if (changes.RelatedConversationID) todo.RelatedConversationID = *changes.RelatedConversationID;
  if (changes.RelatedEmployeeID) todo.RelatedEmployeeID = *changes.RelatedEmployeeID;
  if (changes.Tags) todo.Tags = normalizeTags(*changes.Tags);
  // Absence already means "leave alone", so no value is left that could ask for removal.
  if (changes.DueAt) todo.DueAt = cloneTime(changes.DueAt);
  return base::Ok();
}

}  // namespace

base::Result<std::vector<domain::ChairmanTodo>> Service::List(
    const base::Context& ctx, const domain::ChairmanTodoFilter& filter) const {
  if (!todos_) return base::Fail(ErrTodoStoreUnavailable);
  // The filter is passed on unchecked; an unknown status selects nothing instead of being refused.
  return todos_->ListChairmanTodos(ctx, filter);
}

base::Result<domain::ChairmanTodo> Service::Create(const base::Context& ctx,
                                                   const ChairmanTodoInput& input) const {
  if (!todos_) return base::Fail(ErrTodoStoreUnavailable);
  // The checks run in the order title, status, priority, source, and the first failure decides the
  // error.
  VELMAR_ASSIGN_OR_RETURN(std::string title, requiredTitle(input.Title));
  VELMAR_ASSIGN_OR_RETURN(domain::ChairmanTodoStatus status,
                          normalizeStatus(input.Status, domain::kTodoPending));
  VELMAR_ASSIGN_OR_RETURN(domain::ChairmanTodoPriority priority, normalizePriority(input.Priority));
  VELMAR_ASSIGN_OR_RETURN(domain::ChairmanTodoSource source, normalizeSource(input.Source));

  const base::Time now = clock_->Now().UTC();
  // Designated initialisers must follow the order of the struct's members, so a new field has to
  // be added at its declared place.
  domain::ChairmanTodo todo{.ID = domain::NewID("todo"),
                            .Title = std::move(title),
                            .Detail = std::string(base::TrimSpace(input.Detail)),
                            .Status = std::move(status),
                            .Priority = std::move(priority),
                            .AssigneeEmployeeID = input.AssigneeEmployeeID,
                            .RelatedConversationID = input.RelatedConversationID,
                            .RelatedEmployeeID = input.RelatedEmployeeID,
                            .Tags = normalizeTags(input.Tags),
                            .Source = std::move(source),
                            .SourceAgentID = input.SourceAgentID,
                            .SourceEmployeeID = input.SourceEmployeeID,
                            .DueAt = cloneTime(input.DueAt),
                            .CreatedAt = now,
                            .UpdatedAt = now};
  applyStatusTimes(todo, now);
  VELMAR_TRY(todos_->CreateChairmanTodo(ctx, todo));
  return todo;
}

base::Result<domain::ChairmanTodo> Service::Update(const base::Context& ctx, std::string_view id,
                                                   const ChairmanTodoChanges& changes) const {
  if (!todos_) return base::Fail(ErrTodoStoreUnavailable);
  // An unknown ID ends the call here, before the changes are looked at. Fields that
  // ChairmanTodoChanges does not name keep the values read here.
  VELMAR_ASSIGN_OR_RETURN(domain::ChairmanTodo todo, todos_->GetChairmanTodo(ctx, id));
  VELMAR_TRY(applyChanges(todo, changes));
  const base::Time now = clock_->Now().UTC();
  todo.UpdatedAt = now;
  applyStatusTimes(todo, now);
  VELMAR_TRY(todos_->UpdateChairmanTodo(ctx, todo));
  return todo;
}

}  // namespace velmar::chairmantodo
