// ChairmanTodoRoutes: the chairman's todo list as the web interface keeps it, under
// "/api/chairman-todos": list, create, change (PATCH) and archive (DELETE) of one todo, whose ID is
// the rest of the path. Todos made here have the source "user"; the todo service
// (internal/chairmantodo) checks and normalises every change, as it does for the assistant's tools.
//
// Bodies use camelCase keys. A change names only what it changes: a key that is missing or null
// leaves its field alone, a key with a value changes it, even to "" or [].
//
// Ownership: shares the store's todo view with the rest of the program.
// Errors: a body that does not decode is 400 with the decoder's text (one not sent as JSON 415, as
// everywhere in the API); an unknown todo is 404 "待办不存在"; every other refusal or store failure
// is 400 with its own text.
// Thread-safety: the handlers keep no state; requests run concurrently and the later write of one
// todo wins.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/chairmantodo/service.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::store {
class ChairmanTodoStore;
}  // namespace velmar::store

namespace velmar::api::chairmantodos {

struct ChairmanTodoRoutesDeps {
  // Absent: every request answers 400 "待办存储不可用".
  std::shared_ptr<store::ChairmanTodoStore> Todos;
};

class ChairmanTodoRoutes final : public RouteGroup {
 public:
  explicit ChairmanTodoRoutes(ChairmanTodoRoutesDeps deps) : todos_(std::move(deps.Todos)) {}

  std::vector<Route> Routes() override;

 private:
  void handleListChairmanTodos(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCreateChairmanTodo(httpserver::Request& r, httpserver::ResponseWriter& w);
  // PATCH and DELETE below the prefix: the todo's ID from the path, then the change or the archive.
  void handleChairmanTodoAction(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleUpdateChairmanTodo(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);
  void handleArchiveChairmanTodo(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view id);

  ::velmar::chairmantodo::Service todos_;
};

}  // namespace velmar::api::chairmantodos
