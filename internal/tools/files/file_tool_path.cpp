/*
 * Picks the form in which a path is shown: inside root it goes through renderWorkspacePath,
 * outside it is kept in full.
 */
#include "internal/tools/files/file_tool_path.h"

#include <algorithm>

#include "internal/toolapi/sandbox_paths.h"

namespace velmar::tools::files {

std::string renderFileToolPath(std::string_view root, std::string_view path) {
  if (toolapi::pathWithinRoot(root, path)) return renderWorkspacePath(root, path);
  std::string shown(path);
  // Backslashes are rewritten only for paths outside root.
  std::ranges::replace(shown, '\\', '/');
  return shown;
}

std::string renderWorkspacePath(std::string_view root, std::string_view path) {
  // On this platform "/" is already the only separator.
  if (std::optional<std::string> rel = toolapi::lexicalRelativePath(root, path)) return *rel;
  return std::string(path);
}

}  // namespace velmar::tools::files
