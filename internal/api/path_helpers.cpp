/*
 * Cuts an ID and an action out of a path at its first slash, and picks the workspace from the
 * query by a fixed order of names.
 */
#include "internal/api/path_helpers.h"

#include "internal/base/text.h"

namespace velmar::api {

std::optional<NestedPath> splitNestedPath(std::string_view path, std::string_view prefix) {
  if (prefix.empty() || !path.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = path.substr(prefix.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view id = rest.substr(0, slash);
  const std::string_view action = rest.substr(slash + 1);
  // A slash left in action means a third segment, as "r1/pause/now" leaves "pause/now".
  if (id.empty() || action.empty() || action.find('/') != std::string_view::npos) return std::nullopt;
  return NestedPath{std::string(id), std::string(action)};
}

std::string workspacePathFromRequest(const httpserver::Request& r) {
  for (const char* name : {"workspace_path", "workspacePath", "workspace"}) {
    const std::string value = r.Query(name);
    // trimmed points into value, so it is copied before value goes away.
    if (const std::string_view trimmed = base::TrimSpace(value); !trimmed.empty()) return std::string(trimmed);
  }
  return ".";
}

}  // namespace velmar::api
