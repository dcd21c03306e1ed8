/*
 * Chooses how a path is shown: relative to the root when it lies within it, otherwise in full with
 * forward slashes.
 */
#include "internal/tools/file_tool_path.h"

#include <algorithm>

#include "internal/tools/sandbox_paths.h"

namespace velmar::tools {

std::string renderFileToolPath(std::string_view root, std::string_view path) {
  if (pathWithinRoot(root, path)) return renderWorkspacePath(root, path);
  std::string shown(path);
  std::ranges::replace(shown, '\\', '/');
  return shown;
}

std::string renderWorkspacePath(std::string_view root, std::string_view path) {
  // On this platform "/" is already the only separator.
  if (std::optional<std::string> rel = lexicalRelativePath(root, path)) return *rel;
  // Without a relative form the path is shown as it was given.
  return std::string(path);
}

}  // namespace velmar::tools
