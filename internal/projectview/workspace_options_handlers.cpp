// The workspace folders offered to the chairman: GET /api/workspace-options lists those in use (and,
// given "path", first checks that the typed folder exists, so that a screen can say so before it
// creates anything there); POST /api/workspace-options/pick-directory opens the desktop's folder dialog.
#include <optional>

#include "internal/api/json_response.h"
#include "internal/api/office_workspace_path.h"
#include "internal/api/read_json.h"
#include "internal/api/required.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/projectview/routes.h"
#include "internal/workspaces/options.h"
#include "internal/workspaces/pick_directory.h"

namespace velmar::workspaces {

constexpr auto JsonFields(std::type_identity<Option>) {
  using base::JsonField;
  return std::tuple{JsonField("path", &Option::Path), JsonField("label", &Option::Label)};
}

}  // namespace velmar::workspaces

namespace velmar::projectview {
namespace {

struct WorkspaceOptionsPayload {
  std::vector<workspaces::Option> Workspaces;
};

struct PickWorkspaceRequest {
  std::string InitialPath;
};

struct PickedWorkspacePayload {
  std::optional<std::string> Path;  // null when the dialog was cancelled
};

constexpr auto JsonFields(std::type_identity<WorkspaceOptionsPayload>) {
  return std::tuple{base::JsonField("workspaces", &WorkspaceOptionsPayload::Workspaces)};
}

constexpr auto JsonFields(std::type_identity<PickWorkspaceRequest>) {
  return std::tuple{base::JsonField("initial_path", &PickWorkspaceRequest::InitialPath)};
}

constexpr auto JsonFields(std::type_identity<PickedWorkspacePayload>) {
  return std::tuple{base::JsonField("path", &PickedWorkspacePayload::Path)};
}

}  // namespace

void ProjectViewRoutes::handleWorkspaceOptions(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!api::requireStore(conversations_.get(), w)) return;
  if (const std::string typed = r.Query("path"); !base::TrimSpace(typed).empty()) {
    if (auto folder = api::resolveOfficeWorkspacePath(typed); !folder) return api::writeError(w, folder.error());
  }
  auto options = workspaces::ListOptions(r.Context(), *conversations_);
  if (!options) return api::writeError(w, options.error());
  api::writeJSON(w, 200, WorkspaceOptionsPayload{std::move(*options)});
}

void ProjectViewRoutes::handlePickWorkspace(httpserver::Request& r, httpserver::ResponseWriter& w) {
  PickWorkspaceRequest req;
  if (base::Status read = api::readJSON(r, req); !read)
    return api::writeError(w, read.error());
  auto picked = workspaces::PickDirectory(r.Context(), *options_.FolderPicker, req.InitialPath);
  // A dialog that cannot be shown or read (no display, a picker that failed) refuses the request.
  if (!picked)
    return api::writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, picked.error()));
  PickedWorkspacePayload payload;
  if (!picked->empty()) payload.Path = std::move(*picked);
  api::writeJSON(w, 200, payload);
}

}  // namespace velmar::projectview
