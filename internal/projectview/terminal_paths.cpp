#include "internal/projectview/terminal_paths.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/os_error.h"
#include "internal/base/path.h"
#include "internal/base/text.h"

namespace velmar::projectview {

const base::Error kErrCwdOutsideWorkspace =
    base::Error::Sentinel("cwd must stay inside workspace", base::ErrorKind::kInvalidArgument);
const base::Error kErrCwdNotDirectory =
    base::Error::Sentinel("cwd must be a directory", base::ErrorKind::kInvalidArgument);

base::Result<std::string> relativeWorkspacePath(const std::string& workspace, std::string_view folder) {
  if (!folder.starts_with('/')) {
    return base::Fail(base::Error::New("Rel: can't make " + std::string(folder) + " relative to " + workspace,
                                       base::ErrorKind::kInvalidArgument));
  }
  const std::string clean = base::CleanPath(folder);
  if (!pathWithin(workspace, clean)) return base::Fail(kErrCwdOutsideWorkspace);
  if (clean == workspace) return std::string(".");
  return clean.substr(workspace == "/" ? 1 : workspace.size() + 1);
}

base::Result<WorkspaceTarget> terminalFinalDirectory(const std::string& workspace,
                                                     const std::string& folder) {
  VELMAR_ASSIGN_OR_RETURN(std::string rel, relativeWorkspacePath(workspace, folder));
  if (!checkResolvedInsideWorkspace(workspace, folder, LastLink::kFollow))
    return base::Fail(kErrCwdOutsideWorkspace);
  return WorkspaceTarget{base::CleanPath(folder), std::move(rel)};
}

base::Result<WorkspaceTarget> terminalWorkingDirectory(const std::string& workspace, std::string_view cwd) {
  const std::string_view text = base::TrimSpace(cwd);
  if (text.empty() || text == ".") return WorkspaceTarget{workspace, "."};
  if (text.starts_with('/')) return terminalFinalDirectory(workspace, std::string(text));

  VELMAR_ASSIGN_OR_RETURN(WorkspaceTarget target, safeWorkspacePath(workspace, text));
  VELMAR_TRY(checkResolvedInsideWorkspace(workspace, target.Abs, LastLink::kFollow));
  struct stat st {};
  if (::stat(target.Abs.c_str(), &st) != 0) {
    return base::Fail(base::Error::WithKind(base::ErrorKind::kInvalidArgument,
                                            base::OSError("stat", target.Abs, errno)));
  }
  if (!S_ISDIR(st.st_mode)) return base::Fail(kErrCwdNotDirectory);
  return target;
}

}  // namespace velmar::projectview
