#include "internal/projectview/project_paths.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "internal/base/os_error.h"
#include "internal/base/path.h"
#include "internal/base/text.h"
#include "internal/platform/atomic_file.h"
#include "internal/platform/working_folder.h"

namespace velmar::projectview {

const base::Error kErrWorkspacePathRequired =
    base::Error::Sentinel("workspace_path is required", base::ErrorKind::kInvalidArgument);
const base::Error kErrWorkspaceNotDirectory =
    base::Error::Sentinel("workspace_path must be a directory", base::ErrorKind::kInvalidArgument);
const base::Error kErrPathOutsideWorkspace =
    base::Error::Sentinel("path must stay inside workspace", base::ErrorKind::kInvalidArgument);

namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The resolved form of a clean absolute path whose last elements may not exist: the deepest
// existing ancestor resolved, with the rest appended unchanged. Nothing when an element above the
// last exists but cannot be resolved (a dangling link, a loop of links): where it leads is unknown.
// The last element itself may be such a link; what is then done with it acts on the link alone or
// fails (a create finds the name taken, a read finds no file).
std::optional<std::string> ResolveExisting(const std::string& path) {
  std::string prefix = path;
  std::string rest;
  for (;;) {
    if (std::optional<std::string> real = resolveLinks(prefix)) return base::JoinPath({*real, rest});
    struct stat st {};
    if (prefix == "/" || (prefix != path && ::lstat(prefix.c_str(), &st) == 0)) return std::nullopt;
    const std::string name = prefix.substr(prefix.rfind('/') + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    prefix = ParentOf(prefix);
  }
}

}  // namespace

std::optional<std::string> resolveLinks(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

bool pathWithin(std::string_view root, std::string_view path) {
  if (root == "/") return path.starts_with('/');
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

base::Result<std::string> cleanWorkspacePath(std::string_view text) {
  std::string path(base::TrimSpace(text));
  if (path.empty()) return base::Fail(kErrWorkspacePathRequired);
  if (!path.starts_with('/')) {
    VELMAR_ASSIGN_OR_RETURN(const std::string cwd, platform::WorkingFolder());
    path = cwd + "/" + path;
  }
  path = base::CleanPath(path);
  struct stat st {};
  // A folder that cannot be examined is the caller's to correct, as one that is no folder is.
  if (::stat(path.c_str(), &st) != 0) {
    return base::Fail(
        base::Error::WithKind(base::ErrorKind::kInvalidArgument, base::OSError("stat", path, errno)));
  }
  if (!S_ISDIR(st.st_mode)) return base::Fail(kErrWorkspaceNotDirectory);
  return path;
}

base::Result<WorkspaceTarget> safeWorkspacePath(const std::string& workspace, std::string_view path) {
  const std::string rel = base::CleanPath(base::TrimSpace(path));
  if (rel.starts_with('/') || rel == ".." || rel.starts_with("../")) return base::Fail(kErrPathOutsideWorkspace);
  return WorkspaceTarget{base::JoinPath({workspace, rel}), rel};
}

base::Status checkResolvedInsideWorkspace(const std::string& workspace, const std::string& target, LastLink last) {
  const std::optional<std::string> root = resolveLinks(workspace);
  std::optional<std::string> resolved;
  if (last == LastLink::kFollow || target == workspace) {
    resolved = ResolveExisting(target);
  } else if (std::optional<std::string> parent = ResolveExisting(ParentOf(target))) {
    resolved = base::JoinPath({*parent, target.substr(target.rfind('/') + 1)});
  }
  if (!root || !resolved || !pathWithin(*root, *resolved)) return base::Fail(kErrPathOutsideWorkspace);
  return base::Ok();
}

}  // namespace velmar::projectview
