/*
 * Turns the paths given to tools into absolute paths with links resolved, and decides whether a
 * run may use them. resolveExecutionPathForAccesses is the gate: full access goes straight to the
 * target, otherwise the path must lie in a root or be covered by grants. The containment test is
 * purely textual, so roots and targets are resolved before they reach it. Nothing is cached; a
 * result describes the disk at the time of the call.
 */
#include "internal/toolapi/sandbox_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "internal/base/os_error.h"
#include "internal/base/path.h"
#include "internal/base/text.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/git_control_paths.h"
#include "internal/toolapi/permission_coverage.h"
#include "internal/toolapi/permission_required.h"

namespace velmar::toolapi {
namespace {

constexpr std::string_view kOutsideJustification = "访问当前会话授权项目目录之外的本地路径";

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

base::Result<std::string> CurrentFolder() {
  // Given a null buffer, getcwd allocates one that fits, which has to be released with free.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return base::Fail(std::string("getwd: ") + std::strerror(errno));
  return std::string(cwd.get());
}

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// path made absolute against the current folder, cleaned.
base::Result<std::string> AbsolutePath(std::string_view path) {
  if (IsAbsolute(path)) return base::CleanPath(path);
  VELMAR_ASSIGN_OR_RETURN(std::string cwd, CurrentFolder());
  return base::CleanPath(cwd + "/" + std::string(path));
}

// The real path of an existing path, or the errno of the failure.
std::optional<std::string> RealPath(const std::string& path, int& err) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) {
    // Saved at once, before another call can change errno; err is left alone on success.
    err = errno;
    return std::nullopt;
  }
  return std::string(real.get());
}

// Needs a clean absolute path. "/a/b" gives "/a" and "/a" gives "/"; "/" gives itself, which is
// how canonicalWorkspaceTarget notices the top.
std::string ParentOf(const std::string& clean_absolute) {
  const size_t slash = clean_absolute.rfind('/');
  return slash == 0 ? "/" : clean_absolute.substr(0, slash);
}

// Where a dangling symbolic link at path would lead, or nullopt when path is no link.
std::optional<std::string> DanglingLinkTarget(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it and fail on the absent target.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::string link(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
  if (n < 0) return std::nullopt;
  // readlink writes no terminator, so the returned length is what ends the text.
  link.resize(static_cast<size_t>(n));
  if (IsAbsolute(link)) return base::CleanPath(link);
  // A relative link is taken from the folder that really holds it: a ".." in it climbs out of that
  // folder, not out of a link on the way there.
  int err = 0;
  // With /w/in leading to /data/d, a link /w/in/x that holds "../y" gives /data/y; from the text
  // alone it would be /w/y.
  const std::string folder = RealPath(ParentOf(path), err).value_or(ParentOf(path));
  return base::CleanPath(folder + "/" + link);
}

// The target of a tool path: the root for a blank path, the path itself when absolute, else the
// root joined with it.
std::string JoinedTarget(std::string_view root, std::string_view path) {
  path = base::TrimSpace(path);
  if (path.empty()) return std::string(root);
  if (IsAbsolute(path)) return std::string(path);
  return std::string(root) + "/" + std::string(path);
}

}  // namespace

// Makes no containment check: an absolute path or a ".." may lead out of the workspace. The
// workspace has to resolve even for an absolute path, but further roots are not looked at, so a
// broken one does not matter here.
base::Result<std::string> workspaceFolderTarget(std::string_view path, const Execution& execution) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<std::string> roots,
                          canonicalWorkspaceRoots(execution.WorkspacePath, {}));
  return canonicalWorkspaceTarget(JoinedTarget(roots.front(), path));
}

// The workspace, or the current folder in its place, is the first root of the result; callers join
// relative paths to roots.front() and depend on that. One entry that does not resolve fails the
// whole call.
base::Result<std::vector<std::string>> canonicalWorkspaceRoots(
    std::string_view workspace_path, const std::vector<std::string>& further_roots) {
  std::vector<std::string> entries;
  workspace_path = base::TrimSpace(workspace_path);
  if (workspace_path.empty()) {
    VELMAR_ASSIGN_OR_RETURN(std::string cwd, CurrentFolder());
    entries.push_back(std::move(cwd));
  } else {
    entries.emplace_back(workspace_path);
  }
  entries.insert(entries.end(), further_roots.begin(), further_roots.end());

  std::vector<std::string> roots;
  for (const std::string& entry : entries) {
    const std::string_view trimmed = base::TrimSpace(entry);
    if (trimmed.empty()) continue;
    VELMAR_ASSIGN_OR_RETURN(std::string absolute, AbsolutePath(trimmed));
    int err = 0;
    std::optional<std::string> real = RealPath(absolute, err);
    if (!real)
      return base::Fail(base::Error::Wrap("解析授权项目目录失败", base::OSError("lstat", absolute, err)));
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0) {
      return base::Fail(base::Error::Wrap("读取授权项目目录失败", base::OSError("stat", *real, errno)));
    }
    if (!S_ISDIR(st.st_mode)) return base::Fail("授权项目路径不是目录");
    std::string root = base::CleanPath(*real);
    // Compared after resolving, so two entries that reach one folder through different links give
    // one root, at the earlier position.
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
  }
  if (roots.empty()) return base::Fail("当前会话没有可用的项目目录");
  return roots;
}

// Resolves the longest existing part of the path and puts the rest back on. For /w/l/new/f, where
// l leads to /data and new does not exist, "f" and then "new" are set aside, /w/l resolves to
// /data, and the result is /data/new/f.
base::Result<std::string> canonicalWorkspaceTarget(std::string_view path) {
  VELMAR_ASSIGN_OR_RETURN(std::string current, AbsolutePath(path));
  std::vector<std::string> missing;  // components below current that do not exist, last first
  for (int hops = 0;;) {
    int err = 0;
    if (std::optional<std::string> real = RealPath(current, err)) {
      std::string result = std::move(*real);
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) result += "/" + *it;
      return base::CleanPath(result);
    }
    // Only a missing path allows climbing on. After any other failure, such as a denied folder,
    // the real location is unknown, so no path is returned.
    if (err != ENOENT) return base::Fail(base::OSError("lstat", current, err));
    // Must come before climbing: creating a file through a dangling link creates it at the link's
    // target, which may lie in another folder than the link. The names in missing stay, as they
    // now belong below that target.
    if (std::optional<std::string> target = DanglingLinkTarget(current)) {
      // Counts over the whole walk, so a chain of links cannot keep the loop going.
      if (++hops > kMaxLinkHops) return base::Fail(base::OSError("lstat", current, ELOOP));
      current = std::move(*target);
      continue;
    }
    const std::string parent = ParentOf(current);
    // Only "/" is its own parent; without this test the loop would not end there.
    if (parent == current) return base::Fail(base::OSError("lstat", current, ENOENT));
    missing.push_back(current.substr(current.rfind('/') + 1));
    current = parent;
  }
}

// Works on text only and never looks at the disk. From "/a/b" to "/a/c/d" the shared part is "/a",
// one component of the base is left to climb out of, and the result is "../c/d".
std::optional<std::string> lexicalRelativePath(std::string_view base_path, std::string_view target_path) {
  std::string base = base::CleanPath(base_path);
  const std::string target = base::CleanPath(target_path);
  if (target == base) return ".";
  // An empty base counts as used up at once, so "." against "a/b" returns the whole "a/b".
  if (base == ".") base.clear();
  if (IsAbsolute(base) != IsAbsolute(target)) return std::nullopt;

  // Step over the leading components the two share.
  const size_t bl = base.size(), tl = target.size();
  // b0 and t0 mark where the current component starts, bi and ti where it ends.
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && target[ti] != '/') ++ti;
    // The loop must end here, because equal paths have already returned and two different ones
    // differ in some component.
    if (std::string_view(target).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // The name of the folder that a leftover ".." climbed out of is not in the text, so no way back
  // down can be written.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return std::nullopt;
  if (b0 == bl) return target.substr(t0);
  // Components of base are left: climb out of each before going down.
  std::string rel = "..";
  // The first leftover component is already counted, and each slash stands for one more: "b/c"
  // gives "../..".
  for (size_t i = b0; i < bl; ++i) {
    if (base[i] == '/') rel += "/..";
  }
  if (t0 != tl) rel += "/" + target.substr(t0);
  return rel;
}

bool pathWithinRoot(std::string_view root, std::string_view target) {
  const std::optional<std::string> rel = lexicalRelativePath(root, target);
  // The root itself counts as within, its relative path being ".". The slash in "../" matters: a
  // file named "..x" directly in the root is inside it.
  return rel && *rel != ".." && !rel->starts_with("../");
}

// A relative path starts at the workspace but may end in any root: "../b/f" from /p/a is accepted
// when /p/b is a further root.
base::Result<std::string> resolveWorkspacePath(std::string_view workspace_path,
                                               const std::vector<std::string>& further_roots,
                                               std::string_view path) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<std::string> roots,
                          canonicalWorkspaceRoots(workspace_path, further_roots));
  VELMAR_ASSIGN_OR_RETURN(std::string target, canonicalWorkspaceTarget(JoinedTarget(roots.front(), path)));
  for (const std::string& root : roots) {
    if (pathWithinRoot(root, target)) return target;
  }
  return base::Fail("路径不在当前会话授权的项目目录内");
}

// Tries full access, then the roots, then the grants. On failure the error lists one resource for
// each access not covered, so the user can be asked for all of them together.
base::Result<std::string> resolveExecutionPathForAccesses(std::string_view path, bool recursive,
                                                          std::initializer_list<std::string_view> accesses,
                                                          const Execution& execution) {
  if (execution.FullAccessEnabled()) return workspaceFolderTarget(path, execution);

  if (auto inside = resolveWorkspacePath(execution.WorkspacePath, execution.WorkspaceRoots, path)) {
    const bool writes = std::ranges::find(accesses, domain::kPermissionAccessWrite) != accesses.end();
    // Resolved again because resolveWorkspacePath hands back only the target, and isGitControlPath
    // needs the roots.
    const std::vector<std::string> roots =
        canonicalWorkspaceRoots(execution.WorkspacePath, execution.WorkspaceRoots).value_or(std::vector<std::string>{});
    // Reading such a path inside a root passes; only a call that writes goes on to the grants.
    if (!writes || !isGitControlPath(roots, *inside)) return inside;
  }
  // Outside every root, a further root that no longer resolves, or a change to what makes git run
  // commands (git_control_paths.h): only the run's grants let it through.
  VELMAR_ASSIGN_OR_RETURN(std::string target, workspaceFolderTarget(path, execution));
  std::vector<domain::PermissionResource> missing;
  for (std::string_view access : accesses) {
    if (hasFilesystemPermission(target, access, recursive, execution)) continue;
    // Carries the resolved path, not the text the tool was given, so a grant made from it names
    // the place that was checked.
    missing.push_back(domain::PermissionResource{.Kind = std::string(domain::kPermissionResourceFilesystem),
                                                 .Path = target,
                                                 .Access = std::string(access),
                                                 .Recursive = recursive});
  }
  if (missing.empty()) return target;
  return base::Fail(NewPermissionRequiredError(std::move(missing), std::string(kOutsideJustification)));
}

// Asks to read this one path, not what lies below it. Inside a root, git control paths pass too,
// since nothing is written.
base::Result<std::string> resolveExecutionPath(std::string_view path, const Execution& execution) {
  return resolveExecutionPathForAccesses(path, false, {domain::kPermissionAccessRead}, execution);
}

}  // namespace velmar::toolapi
