// The store view of the chairman's todos (chairman_todos.cpp).
//
// Each operation is one statement; the last write wins (no revisions). Updates never change the
// creation time. Deleting a conversation leaves the list alone.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/chairman_todo.h"

namespace velmar::store {

class ChairmanTodoStore {
 public:
  virtual ~ChairmanTodoStore() = default;

  // Inserts the todo as given; an existing ID fails with the database's uniqueness error.
  virtual base::Status CreateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) = 0;
  // ErrNotFound when there is no such todo.
  virtual base::Result<domain::ChairmanTodo> GetChairmanTodo(const base::Context& ctx,
                                                             std::string_view id) = 0;
  // The todos the filter selects, oldest first (creation time text, then ID); priority plays no
  // part in the order.
  virtual base::Result<std::vector<domain::ChairmanTodo>> ListChairmanTodos(
      const base::Context& ctx, const domain::ChairmanTodoFilter& filter) = 0;
  // Overwrites the todo of todo.ID; ErrNotFound when there is none.
  virtual base::Status UpdateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) = 0;

 protected:
  ChairmanTodoStore() = default;
  ChairmanTodoStore(const ChairmanTodoStore&) = default;
  ChairmanTodoStore& operator=(const ChairmanTodoStore&) = default;
};

}  // namespace velmar::store
