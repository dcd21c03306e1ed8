// How the file tools show a path to the model: relative to the workspace folder where it lies in
// it, else in full.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velmar::tools::files {

// renderWorkspacePath when path lies within root (pathWithinRoot), else path with every "\"
// written "/".
std::string renderFileToolPath(std::string_view root, std::string_view path);

// path relative to root with "/" separators ("." for root itself), or path itself when no relative
// path can be formed.
std::string renderWorkspacePath(std::string_view root, std::string_view path);

}  // namespace velmar::tools::files
