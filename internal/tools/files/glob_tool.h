// The "glob" tool: the paths below a folder that match a glob pattern (workspace_glob.h), newest
// first.
//
// The folder ("path", the workspace folder by default) is resolved through the sandbox as a
// recursive "read" (sandbox_paths.h). Its whole tree is walked, hidden and version-control folders
// included, symbolic links listed but not followed; each entry's path relative to the folder is
// matched against the pattern. Paths are shown as the file tools show them (renderFileToolPath
// against the workspace folder), folders with a trailing "/", sorted by modification time, newest
// first, equal times by path. The answer is one path a line, cut at 65,536 bytes by
// trimToolOutput, or "未找到匹配。".
//
// Errors (never IsError results): a context that has ended; the sandbox's and its permission
// request; "stat <folder>: <why>" when the folder cannot be examined; "搜索路径不是目录: <path>"; and
// "pattern is required" for a blank pattern.
//
// Thread-safety: the tool keeps no state; calls may run at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/toolapi/tool.h"

namespace velmar::tools::files {

class GlobTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// The display paths that match, in the order described above.
base::Result<std::vector<std::string>> globWorkspace(std::string_view path, std::string_view pattern,
                                                     const toolapi::Execution& execution);

}  // namespace velmar::tools::files
