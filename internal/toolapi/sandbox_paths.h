// Where a tool's path leads, and whether that place lies inside the conversation's folders.
//
// A conversation owns a workspace folder and may authorise further project folders (the roots). A
// path an agent gives is made canonical: absolute, lexically clean, and with every symbolic link in
// its existing part resolved, so a link inside a root that points elsewhere counts as the place it
// points to. A path that does not exist yet (a file about to be written) is canonical through its
// deepest existing ancestor; a dangling link on the way is followed to where it would lead, so
// nothing can be created through it outside the roots. Relative paths are always taken against the
// canonical workspace folder, never against a further root.
//
// In "default" mode a place outside every root is reached only with a grant of the run
// (permission_coverage.h); otherwise the call fails with a permission request (see
// permission_required.h) that the run engine turns into a question to the user. In any other mode
// paths are resolved the same way but never tested against the roots.
//
// Errors: "当前会话没有可用的项目目录" (no usable folder), "解析授权项目目录失败: <cause>" (a root whose
// real path cannot be found), "读取授权项目目录失败: <cause>" (a root that cannot be examined),
// "授权项目路径不是目录" (a root that is a file), "路径不在当前会话授权的项目目录内" (strict check, outside
// every root), and the operating system's error for a path whose existing part cannot be examined
// for a reason other than absence ("lstat /a/file/b: not a directory").
//
// Thread-safety: pure functions of the file system; they keep no state.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace velmar::toolapi {

struct Execution;

// The canonical roots: the workspace folder (the process's current folder when blank) first, then
// each non-blank further root, each an existing directory, without repeats. One root that fails
// makes the whole call fail.
base::Result<std::vector<std::string>> canonicalWorkspaceRoots(std::string_view workspace_path,
                                                               const std::vector<std::string>& further_roots);

// The canonical form of path (made absolute against the process's current folder when relative).
base::Result<std::string> canonicalWorkspaceTarget(std::string_view path);

// Whether the canonical target lies inside the canonical root: the lexical relative path from root
// to target exists and neither is ".." nor begins with "../". The root itself is inside, and so is
// a first component such as "..foo".
bool pathWithinRoot(std::string_view root, std::string_view target);

// The lexical relative path from base to target, both cleaned first ("." when they are equal), or
// nullopt when none can be formed (one absolute and the other not, or a ".." left in base).
std::optional<std::string> lexicalRelativePath(std::string_view base, std::string_view target);

// The strict check: the canonical form of path (the workspace folder for a blank path, the path
// itself when absolute, else the workspace folder joined with it), when it lies inside one of the
// roots; otherwise "路径不在当前会话授权的项目目录内". No grants, no approval route.
base::Result<std::string> resolveWorkspacePath(std::string_view workspace_path,
                                               const std::vector<std::string>& further_roots,
                                               std::string_view path);

// The canonical form of path taken against the workspace folder alone (the folder itself for a
// blank path, the path itself when absolute), wherever it lies. Fails when the workspace folder is
// not usable.
base::Result<std::string> workspaceFolderTarget(std::string_view path, const Execution& execution);

// The file tools' entry point. In "default" mode a path inside the roots is returned, unless a
// "write" is asked for at a root's git configuration or hooks (git_control_paths.h); a path
// outside them (or any path while a root is broken) is returned when the run's grants cover every
// requested access at it with this recursive flag, and otherwise fails with a permission request
// for each uncovered access, justified "访问当前会话授权项目目录之外的本地路径". In any other mode the
// canonical path is returned wherever it lies. A broken workspace folder fails in both modes.
base::Result<std::string> resolveExecutionPathForAccesses(std::string_view path, bool recursive,
                                                          std::initializer_list<std::string_view> accesses,
                                                          const Execution& execution);

// resolveExecutionPathForAccesses for a single, non-recursive "read".
base::Result<std::string> resolveExecutionPath(std::string_view path, const Execution& execution);

}  // namespace velmar::toolapi
