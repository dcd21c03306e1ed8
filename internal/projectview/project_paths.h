// The path rules of the project view, which names the workspace folder in every request:
// cleanWorkspacePath accepts that folder, safeWorkspacePath keeps a path given relative to it
// inside it by lexical rules, and checkResolvedInsideWorkspace repeats the decision after symbolic
// links are resolved, so that a link inside the folder cannot lead a read, write or delete out of it.
//
// Errors: the fixed values below, or the file system's own text ("stat /x: no such file or
// directory").
// Thread-safety: pure functions over the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::projectview {

// kInvalidArgument, all three.
extern const base::Error kErrWorkspacePathRequired;  // "workspace_path is required"
extern const base::Error kErrWorkspaceNotDirectory;  // "workspace_path must be a directory"
extern const base::Error kErrPathOutsideWorkspace;   // "path must stay inside workspace"

// The workspace folder as a clean absolute path (made absolute against the working folder); the
// folder must exist (links followed).
base::Result<std::string> cleanWorkspacePath(std::string_view text);

struct WorkspaceTarget {
  std::string Abs;  // the workspace joined with the cleaned path
  std::string Rel;  // the cleaned path, "/"-separated; "." for the workspace itself
};

// The path trimmed and cleaned lexically (an empty path is the workspace itself); an absolute path
// or one that climbs above the workspace fails with kErrPathOutsideWorkspace. No link is resolved.
base::Result<WorkspaceTarget> safeWorkspacePath(const std::string& workspace, std::string_view path);

// Whether the last element of a path counts through a symbolic link there or as the link itself.
enum class LastLink { kFollow, kKeep };

// kErrPathOutsideWorkspace unless target, with every symbolic link on the way resolved (the last
// one only with kFollow), lies in the resolved workspace. Elements that do not exist yet (a file
// about to be created) are taken as they are below the deepest one that exists.
base::Status checkResolvedInsideWorkspace(const std::string& workspace, const std::string& target, LastLink last);

// The absolute path with every symbolic link resolved; nothing when an element is missing or a link
// cannot be resolved.
std::optional<std::string> resolveLinks(const std::string& path);

// Whether path is root or lies below it, element by element (/ws2 is not inside /ws). Both are
// clean absolute paths.
bool pathWithin(std::string_view root, std::string_view path);

}  // namespace velmar::projectview
