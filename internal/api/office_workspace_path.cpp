/*
 * Turns the typed folder into an absolute path and confirms with one stat call that it names a
 * folder. Each way to fail has its own fixed error.
 */
#include "internal/api/office_workspace_path.h"

#include <sys/stat.h>

#include "internal/base/path.h"
#include "internal/base/text.h"
#include "internal/platform/working_folder.h"

namespace velmar::api {

const base::Error kErrOfficeWorkspaceRequired =
    base::Error::Sentinel("请选择董事长办公室的工作路径", base::ErrorKind::kInvalidArgument);
const base::Error kErrOfficeWorkspaceUnresolvable =
    base::Error::Sentinel("工作路径无法解析", base::ErrorKind::kInvalidArgument);
const base::Error kErrOfficeWorkspaceMissing =
    base::Error::Sentinel("工作路径不存在或无法访问", base::ErrorKind::kInvalidArgument);
const base::Error kErrOfficeWorkspaceNotFolder =
    base::Error::Sentinel("工作路径必须是文件夹", base::ErrorKind::kInvalidArgument);

base::Result<std::string> resolveOfficeWorkspacePath(std::string_view path) {
  const std::string_view trimmed = base::TrimSpace(path);
  if (trimmed.empty()) return base::Fail(kErrOfficeWorkspaceRequired);
  std::string abs;
  // An absolute path does not ask for the working folder, so it still resolves when that folder is
  // gone.
  if (trimmed.starts_with('/')) {
    abs = base::CleanPath(trimmed);
  } else {
    base::Result<std::string> cwd = platform::WorkingFolder();
    if (!cwd) return base::Fail(kErrOfficeWorkspaceUnresolvable);
    abs = base::JoinPath({*cwd, trimmed});
  }
  struct stat st {};
  if (::stat(abs.c_str(), &st) != 0) return base::Fail(kErrOfficeWorkspaceMissing);
  // Since stat follows links, a link to a folder passes, and the result keeps the link's own path.
  if (!S_ISDIR(st.st_mode)) return base::Fail(kErrOfficeWorkspaceNotFolder);
  return abs;
}

}  // namespace velmar::api
