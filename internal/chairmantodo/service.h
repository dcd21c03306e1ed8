// The chairman's todo list: one global list of matters that need the chairman's confirmation,
// follow-up or decision. The chairman keeps it from the web interface (internal/api/chairmantodos),
// the executive assistant with its tools (internal/tools/chairmantodo); both go through a Service,
// which validates and normalises every change (todo_fields.h) before the store keeps it.
//
// Todos are never deleted: archiving is the status "archived", which the default listing leaves out
// and any other status undoes. There are no revisions: of two concurrent changes of one todo, the
// later write wins, each carrying the whole record it read.
//
// Ownership: shares the store's todo view with the rest of the program; the clock must outlive the
// service.
// Errors: ErrTodoStoreUnavailable without a store view; ErrBlankTodoTitle; the refusals of
// todo_fields.h for a status, priority or source; the store's errors unchanged (ErrNotFound for an
// unknown ID). A failed call stores nothing and returns no todo.
// Thread-safety: keeps no state of its own; any thread may call it at any time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/chairman_todo.h"

namespace velmar::store {
class ChairmanTodoStore;
}  // namespace velmar::store

namespace velmar::chairmantodo {

extern const base::Error ErrTodoStoreUnavailable;  // "待办存储不可用"
extern const base::Error ErrBlankTodoTitle;        // "待办标题不能为空"; kInvalidArgument

// A new todo. Status, priority and source may be blank (their defaults); the IDs are kept as given.
struct ChairmanTodoInput {
  std::string Title;
  std::string Detail;
  std::string Status;
  std::string Priority;
  std::string AssigneeEmployeeID;
  std::string RelatedConversationID;
  std::string RelatedEmployeeID;
  std::vector<std::string> Tags;
  std::string Source;
  std::string SourceAgentID;
  std::string SourceEmployeeID;
  std::optional<base::Time> DueAt;
};

// A change of a todo: an absent member leaves its field alone, a present one is applied even when
// empty (an empty status is "pending", an empty priority "normal", an empty detail, ID or tag list
// clears the field, an empty title is refused). A due time can be replaced but never removed.
struct ChairmanTodoChanges {
  std::optional<std::string> Title;
  std::optional<std::string> Detail;
  std::optional<std::string> Status;
  std::optional<std::string> Priority;
  std::optional<std::string> AssigneeEmployeeID;
  std::optional<std::string> RelatedConversationID;
  std::optional<std::string> RelatedEmployeeID;
  std::optional<std::vector<std::string>> Tags;
  std::optional<base::Time> DueAt;
};

class Service {
 public:
  explicit Service(std::shared_ptr<store::ChairmanTodoStore> todos,
                   const base::Clock& clock = base::SystemClock())
      : todos_(std::move(todos)), clock_(&clock) {}

  // The todos the filter selects, oldest first (creation time, then ID); an empty list when none.
  base::Result<std::vector<domain::ChairmanTodo>> List(const base::Context& ctx,
                                                       const domain::ChairmanTodoFilter& filter) const;
  // The stored new todo, created and updated now; created "completed" or "archived" it carries that
  // status's time too.
  base::Result<domain::ChairmanTodo> Create(const base::Context& ctx, const ChairmanTodoInput& input) const;
  // The stored changed todo. The ID, the source fields and the creation time never change; the
  // update time moves on every success, also when nothing else changed.
  base::Result<domain::ChairmanTodo> Update(const base::Context& ctx, std::string_view id,
                                            const ChairmanTodoChanges& changes) const;

 private:
  std::shared_ptr<store::ChairmanTodoStore> todos_;
  const base::Clock* clock_;
};

}  // namespace velmar::chairmantodo
