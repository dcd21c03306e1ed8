// The "edit" tool: replaces a piece of text found in a file (edit_match.h), refusing replacements
// that could touch more than the model asked for.
//
// The path goes through the sandbox for "read" and "write" (sandbox_paths.h). Edits of one file
// are serialised by its edit lock (edit_lock.h), held from before the file is read until after it
// is written; edits of different files run in parallel. A file whose line ends are mostly CRLF is
// written back with CRLF throughout, any other with LF. The file is replaced as workspace_file.h
// describes, so a refused or failed edit leaves it whole.
//
// Refusals the model can correct are results with IsError set: "old_string 不能为空",
// "文件 \"<path>\" 不存在", "文件超过 10MB，请使用 write 全量覆盖", "路径 \"<path>\" 是目录",
// "文件包含空字节，可能为二进制文件，禁止编辑", the lock's time-out, "未找到匹配，已尝试全部 N 层。…",
// "找到 N 处匹配，…", "<level> 时禁止使用 replace_all（匹配范围可能过大）" and "L2 匹配到 N 处，超过上限(3)，…".
// Errors are the sandbox's and the permission request, and the file system's. Success answers
// "已替换（第L行，<level>）" or "已替换（第L-M行，<level>）".
//
// Thread-safety: the tool keeps no state; calls may run at once.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/toolapi/tool.h"
#include "internal/tools/files/edit_lock.h"

namespace velmar::tools::files {

inline constexpr int64_t kMaxEditableFileBytes = 10 * 1024 * 1024;

class EditTool final : public toolapi::Tool {
 public:
  // lock_wait bounds the wait for another edit of the same file, measured on clock (borrowed).
  explicit EditTool(std::chrono::milliseconds lock_wait = kEditLockWait,
                    const base::Clock& clock = base::SystemClock())
      : lock_wait_(lock_wait), clock_(clock) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::chrono::milliseconds lock_wait_;
  const base::Clock& clock_;
};

struct SearchReplace {
  std::string OldText;
  std::string NewText;
  bool ReplaceAll = false;
  std::string MatchMode;  // "exact" tries level 1 only; anything else all four levels
};

// The edit of the resolved path; the result answers call. The wait for the file's edit lock runs
// on clock, at most lock_wait, and ends with ctx.
base::Result<domain::ToolResult> editBySearchReplace(const base::Context& ctx, const base::Clock& clock,
                                                     const domain::ToolCall& call, const std::string& path,
                                                     const SearchReplace& edit,
                                                     std::chrono::milliseconds lock_wait);

}  // namespace velmar::tools::files
