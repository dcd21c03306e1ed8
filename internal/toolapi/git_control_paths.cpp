/*
 * Builds both guarded paths from a root's text and tests the target against them root by root.
 */
#include "internal/toolapi/git_control_paths.h"

#include "internal/toolapi/sandbox_paths.h"

namespace velmar::toolapi {
namespace {

std::string GitFolderEntry(std::string_view root, std::string_view name) {
  std::string path(root);
  // The root "/" already ends in a slash; a second one would give "//.git/config", which no
  // canonical target equals.
  if (!path.ends_with('/')) path += '/';
  return path + std::string(kGitFolderName) + "/" + std::string(name);
}

}  // namespace

std::string gitConfigPath(std::string_view root) { return GitFolderEntry(root, "config"); }

std::string gitHooksPath(std::string_view root) { return GitFolderEntry(root, "hooks"); }

bool isGitControlPath(const std::vector<std::string>& roots, std::string_view target) {
  for (const std::string& root : roots) {
    if (target == gitConfigPath(root) || pathWithinRoot(gitHooksPath(root), target)) return true;
  }
  return false;
}

}  // namespace velmar::toolapi
