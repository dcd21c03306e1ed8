// The folder rules of the project terminal: the folder a command runs in and the one it ended in
// must both lie inside the workspace folder, judged by their paths and again with symbolic links
// resolved, so that a link inside the workspace does not take the terminal outside it.
//
// Errors: kErrPathOutsideWorkspace (project_paths.h) for a relative folder that leads out, the
// values below, or the file system's text ("stat /ws/x: no such file or directory").
// Thread-safety: pure functions over the file system.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/projectview/project_paths.h"

namespace velmar::projectview {

// kInvalidArgument, both.
extern const base::Error kErrCwdOutsideWorkspace;  // "cwd must stay inside workspace"
extern const base::Error kErrCwdNotDirectory;      // "cwd must be a directory"

// The folder, lexically cleaned, relative to the workspace ("/"-separated, "." for the workspace
// itself); kErrCwdOutsideWorkspace when it lies above or beside it. folder must be absolute
// ("Rel: can't make x relative to /ws" otherwise).
base::Result<std::string> relativeWorkspacePath(const std::string& workspace, std::string_view folder);

// The folder a command is to run in, from the cwd of a request: blank or "." is the workspace; an
// absolute path must lie inside it (kErrCwdOutsideWorkspace), and need not exist yet (the command
// then fails to start); a relative path goes through safeWorkspacePath and must name a folder.
// Either way, the resolved folder must lie in the resolved workspace.
base::Result<WorkspaceTarget> terminalWorkingDirectory(const std::string& workspace, std::string_view cwd);

// The folder a command ended in, when it is still inside the workspace by both rules.
base::Result<WorkspaceTarget> terminalFinalDirectory(const std::string& workspace, const std::string& folder);

}  // namespace velmar::projectview
