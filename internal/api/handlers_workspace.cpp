// The workspace folders offered to the chairman: GET /api/workspace-options lists those in use,
// POST /api/workspace-options/pick-directory opens the desktop's folder dialog.
#include <optional>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/legacy_routes.h"
#include "internal/base/json.h"
#include "internal/workspaces/options.h"
#include "internal/workspaces/pick_directory.h"

namespace velmar::workspaces {

// Declared in the namespace of Option, not next to the other overloads below, because
// argument-dependent lookup searches the namespaces of type_identity's template argument. In
// velmar::api the JSON code would not find it for the elements of the workspaces list.
constexpr auto JsonFields(std::type_identity<Option>) {
  using base::JsonField;
  return std::tuple{JsonField("path", &Option::Path), JsonField("label", &Option::Label)};
}

}  // namespace velmar::workspaces

namespace velmar::api {
namespace {

struct WorkspaceOptionsPayload {
  std::vector<workspaces::Option> Workspaces;
};

struct CompatPickWorkspaceRequest {
  std::string InitialPath;
};

// The answer to a pick. Path is optional so that a cancelled dialog differs from a chosen folder
// without an error status.
struct PickedWorkspacePayload {
  std::optional<std::string> Path;  // null when the dialog was cancelled
};

constexpr auto JsonFields(std::type_identity<WorkspaceOptionsPayload>) {
  return std::tuple{base::JsonField("workspaces", &WorkspaceOptionsPayload::Workspaces)};
}

constexpr auto JsonFields(std::type_identity<CompatPickWorkspaceRequest>) {
  return std::tuple{base::JsonField("initial_path", &CompatPickWorkspaceRequest::InitialPath)};
}

constexpr auto JsonFields(std::type_identity<PickedWorkspacePayload>) {
  return std::tuple{base::JsonField("path", &PickedWorkspacePayload::Path)};
}

}  // namespace

void LegacyRoutes::handleCompatWorkspaceOptions(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto options = workspaces::ListOptions(r.Context(), *store_);
  if (!options) return writeError(w, 500, options.error());
  // The list is moved into the payload; options is not used after this.
  writeJSON(w, 200, WorkspaceOptionsPayload{std::move(*options)});
}

void LegacyRoutes::handleCompatPickWorkspace(httpserver::Request& r, httpserver::ResponseWriter& w) {
  CompatPickWorkspaceRequest req;
  if (base::Status read = readJSON(r, req); !read)
    return writeError(w, read.error());
  auto picked = workspaces::PickDirectory(r.Context(), *folder_picker_, req.InitialPath);
  // A dialog that fails is an error, a cancelled one is not: it arrives as a successful, empty
  // path.
  if (!picked) return writeError(w, 400, picked.error());
  PickedWorkspacePayload payload;
  // An empty path leaves the optional unset: "" is answered as a null path, "/work/app" as that
  // string.
  if (!picked->empty()) payload.Path = std::move(*picked);
  writeJSON(w, 200, payload);
}

}  // namespace velmar::api
