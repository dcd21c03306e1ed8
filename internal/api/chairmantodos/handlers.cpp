// The todo endpoints' handlers (routes.h): the bodies and the query as the todo service takes them,
// and its answers as JSON.
#include <optional>
#include <string>
#include <vector>

#include "internal/api/chairmantodos/routes.h"
#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/base/text.h"
#include "internal/store/errors.h"

namespace velmar::api::chairmantodos {
namespace {

namespace todo = ::velmar::chairmantodo;

constexpr std::string_view kActionPrefix = "/api/chairman-todos/";

// The kinds decide the status: an invalid argument for a path without an ID, not found for an ID
// the store does not know.
const base::Error kErrMissingTodoID = base::Error::Sentinel("缺少待办 ID", base::ErrorKind::kInvalidArgument);
const base::Error kErrTodoNotFound = base::Error::Sentinel("待办不存在", base::ErrorKind::kNotFound);

struct chairmanTodoRequest {
  std::string Title;
  std::string Detail;
  std::string Status;
  std::string Priority;
  std::string AssigneeEmployeeID;
  std::string RelatedConversationID;
  std::string RelatedEmployeeID;
  std::vector<std::string> Tags;
  std::optional<base::Time> DueAt;
};

// Ties the JSON keys to the members. The type_identity argument only selects the table by type, so
// no body has to exist for the call. A member added to the struct needs an entry here as well.
constexpr auto JsonFields(std::type_identity<chairmanTodoRequest>) {
  using base::JsonField;
  using R = chairmanTodoRequest;
  return std::tuple{JsonField("title", &R::Title),
                    JsonField("detail", &R::Detail),
                    JsonField("status", &R::Status),
                    JsonField("priority", &R::Priority),
                    JsonField("assigneeEmployeeId", &R::AssigneeEmployeeID),
                    JsonField("relatedConversationId", &R::RelatedConversationID),
                    JsonField("relatedEmployeeId", &R::RelatedEmployeeID),
                    JsonField("tags", &R::Tags),
                    JsonField("dueAt", &R::DueAt)};
}

// A change: the decoder leaves an optional absent for a missing key and for null alike, which is
// what a change means by them; "" and [] set it.
struct chairmanTodoUpdateRequest {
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

// The keys are the same as for a creation, so a client can send the same names to both; a key
// renamed in one table has to be renamed in the other.
constexpr auto JsonFields(std::type_identity<chairmanTodoUpdateRequest>) {
  using base::JsonField;
  using R = chairmanTodoUpdateRequest;
  return std::tuple{JsonField("title", &R::Title),
                    JsonField("detail", &R::Detail),
                    JsonField("status", &R::Status),
                    JsonField("priority", &R::Priority),
                    JsonField("assigneeEmployeeId", &R::AssigneeEmployeeID),
                    JsonField("relatedConversationId", &R::RelatedConversationID),
                    JsonField("relatedEmployeeId", &R::RelatedEmployeeID),
                    JsonField("tags", &R::Tags),
                    JsonField("dueAt", &R::DueAt)};
}

// Carries absence over to the service: {"title":""} gives a Title that is present and empty, while
// {"title":null} gives none and leaves the stored title alone. The body is taken by value, so its
// strings and tags can be moved.
todo::ChairmanTodoChanges changesOf(chairmanTodoUpdateRequest body) {
  return {.Title = std::move(body.Title),
          .Detail = std::move(body.Detail),
          .Status = std::move(body.Status),
          .Priority = std::move(body.Priority),
          .AssigneeEmployeeID = std::move(body.AssigneeEmployeeID),
          .RelatedConversationID = std::move(body.RelatedConversationID),
          .RelatedEmployeeID = std::move(body.RelatedEmployeeID),
          .Tags = std::move(body.Tags),
          .DueAt = body.DueAt};
}

// Filters are trimmed before they are compared, unlike the status and priority of a creation,
// which go on as sent.
std::string trimmedQuery(const httpserver::Request& r, std::string_view name) {
  return std::string(base::TrimSpace(r.Query(name)));
}

// An unknown todo has a text of its own; every other failure of the service, a store's or a missing
// store's included, is the caller's to correct, whatever its own kind.
void writeChairmanTodoError(httpserver::ResponseWriter& w, const base::Error& err) {
  if (base::Is(err, store::ErrNotFound)) return writeError(w, kErrTodoNotFound);
  writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, err));
}

void writeTodo(httpserver::ResponseWriter& w, int status, const domain::ChairmanTodo& todo) {
  writeJSON(w, status, base::Json{{"todo", base::ToJson(todo)}});
}

}  // namespace

void ChairmanTodoRoutes::handleListChairmanTodos(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto todos = todos_.List(r.Context(), {.Status = trimmedQuery(r, "status"),
                                         .Priority = trimmedQuery(r, "priority"),
                                         .AssigneeEmployeeID = trimmedQuery(r, "assigneeEmployeeId"),
                                         .IncludeArchived = r.Query("includeArchived") == "true"});
  // As every failure of the desk: the caller's to correct, a store's too.
  if (!todos) {
    writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, todos.error()));
    return;
  }
  writeJSON(w, 200, base::Json{{"todos", base::ToJson(*todos)}});
}

void ChairmanTodoRoutes::handleCreateChairmanTodo(httpserver::Request& r, httpserver::ResponseWriter& w) {
  chairmanTodoRequest body;
  // A body that cannot be read is answered with readJSON's own error, and the service is not
  // called.
  if (base::Status read = readJSON(r, body); !read) {
    writeError(w, read.error());
    return;
  }
  // As sent: the service compares status and priority exactly, so " pending" is refused.
  auto created = todos_.Create(r.Context(), {.Title = std::move(body.Title),
                                             .Detail = std::move(body.Detail),
                                             .Status = std::move(body.Status),
                                             .Priority = std::move(body.Priority),
                                             .AssigneeEmployeeID = std::move(body.AssigneeEmployeeID),
                                             .RelatedConversationID = std::move(body.RelatedConversationID),
                                             .RelatedEmployeeID = std::move(body.RelatedEmployeeID),
                                             .Tags = std::move(body.Tags),
                                             .Source = std::string(domain::kTodoSourceUser),
                                             .DueAt = body.DueAt});
  if (!created) {
    writeChairmanTodoError(w, created.error());
    return;
  }
  writeTodo(w, 201, *created);
}

void ChairmanTodoRoutes::handleChairmanTodoAction(httpserver::Request& r, httpserver::ResponseWriter& w) {
  std::string_view id = r.Path();
  if (id.starts_with(kActionPrefix)) id.remove_prefix(kActionPrefix.size());
  while (id.starts_with('/')) id.remove_prefix(1);
  while (id.ends_with('/')) id.remove_suffix(1);
  // A path of the prefix alone, or with nothing but slashes after it, ends here before the service
  // is called.
  if (id.empty()) {
    writeError(w, kErrMissingTodoID);
    return;
  }
  if (r.Method() == "PATCH") {
    handleUpdateChairmanTodo(r, w, id);
  } else {
    handleArchiveChairmanTodo(r, w, id);
  }
}

void ChairmanTodoRoutes::handleUpdateChairmanTodo(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                  std::string_view id) {
  chairmanTodoUpdateRequest body;
  if (base::Status read = readJSON(r, body); !read) {
    writeError(w, read.error());
    return;
  }
  // The body is moved into the changes and must not be used after this call. Only the fields it
  // named are present in them.
  auto updated = todos_.Update(r.Context(), id, changesOf(std::move(body)));
  if (!updated) {
    writeChairmanTodoError(w, updated.error());
    return;
  }
  writeTodo(w, 200, *updated);
}

void ChairmanTodoRoutes::handleArchiveChairmanTodo(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                   std::string_view id) {
  auto archived = todos_.Update(r.Context(), id, {.Status = std::string(domain::kTodoArchived)});
  if (!archived) {
    writeChairmanTodoError(w, archived.error());
    return;
  }
  writeTodo(w, 200, *archived);
}

}  // namespace velmar::api::chairmantodos
