#include "internal/api/chairmantodos/routes.h"

namespace velmar::api::chairmantodos {

// The handlers capture this, so the object must outlive the routes it returns.
std::vector<Route> ChairmanTodoRoutes::Routes() {
  const httpserver::Handler action = [this](auto& r, auto& w) { handleChairmanTodoAction(r, w); };
  return {
      {"GET /api/chairman-todos", [this](auto& r, auto& w) { handleListChairmanTodos(r, w); }},
      {"POST /api/chairman-todos", [this](auto& r, auto& w) { handleCreateChairmanTodo(r, w); }},
      {"PATCH /api/chairman-todos/", action},
      {"DELETE /api/chairman-todos/", action},
  };
}

}  // namespace velmar::api::chairmantodos
