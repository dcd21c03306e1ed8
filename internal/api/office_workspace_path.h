// The check of the folder that the chairman chooses as the office's workspace, shared by the
// assistant's first-run generation and the office workspace change of the conversation endpoints.
//
// Errors: the fixed values below, each of kind kInvalidArgument (400) and worded for the user.
// Thread-safety: a pure function over the file system.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::api {

extern const base::Error kErrOfficeWorkspaceRequired;      // "请选择董事长办公室的工作路径"
extern const base::Error kErrOfficeWorkspaceUnresolvable;  // "工作路径无法解析"
extern const base::Error kErrOfficeWorkspaceMissing;       // "工作路径不存在或无法访问"
extern const base::Error kErrOfficeWorkspaceNotFolder;     // "工作路径必须是文件夹"

// The trimmed path made absolute against the working folder and cleaned; it must name an existing
// folder (links followed). Blank: kErrOfficeWorkspaceRequired; the working folder is gone:
// kErrOfficeWorkspaceUnresolvable; nothing there or not accessible: kErrOfficeWorkspaceMissing;
// anything but a folder: kErrOfficeWorkspaceNotFolder.
base::Result<std::string> resolveOfficeWorkspacePath(std::string_view path);

}  // namespace velmar::api
