// The check of a phase-two staging folder before it may become a generation: symbolic links are
// removed (and fail the attempt, so nothing the agent linked can be published or followed by a
// reader), the handbook must be a plain file and the summary must start with its version line.
// The Task Groups of the handbook are not parsed here.
//
// Errors of validatePhase2Workspace: "长期记忆工作区移除了 <n> 个符号链接";
// "读取长期记忆文件失败: <cause>" without MEMORY.md; "长期记忆文件不是普通文件: <path>";
// "读取长期记忆摘要失败: <cause>"; "memory_summary.md 第一行必须是 v1"; a failure to walk the
// folder or to delete a link, as the system words it.
// Thread-safety: functions of the file system; the caller holds the phase-two lease.
#pragma once

#include <cstdint>
#include <string>

#include "internal/base/result.h"

namespace velmar::longmemory {

// Deletes every symbolic link below folder (links are not followed) and counts them.
base::Result<int64_t> removeMemorySymlinks(const std::string& folder);

base::Status validatePhase2Workspace(const std::string& staging);

}  // namespace velmar::longmemory
