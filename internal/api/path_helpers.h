// Small readers of request paths and parameters that several handlers share.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/httpserver/request.h"

namespace velmar::api {

struct NestedPath {
  std::string ID;
  std::string Action;
};

// prefix + "ID/ACTION" gives (ID, ACTION); a path without the prefix (or an empty prefix), the
// prefix alone, an ID without an action, an empty ID or action, or a third segment gives nothing.
// Used with prefixes such as "/api/runs/" and "/api/reminders/".
std::optional<NestedPath> splitNestedPath(std::string_view path, std::string_view prefix);

// The first of the query parameters "workspace_path", "workspacePath" and "workspace" whose first
// value is not blank, trimmed; "." when none is.
std::string workspacePathFromRequest(const httpserver::Request& r);

}  // namespace velmar::api
