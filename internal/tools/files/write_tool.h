// The "write" tool: replaces a whole file with the given content, creating it and its missing
// parent folders (0755 less the umask; the file 0644, or the mode it had).
//
// The path goes through the sandbox for a "write" access (sandbox_paths.h); outside the
// conversation's folders in "default" mode that is a permission request. The file is replaced as
// workspace_file.h describes: a write that fails part-way leaves the old content whole. No lock is
// taken, so a write may interleave with an edit of the same file.
//
// Errors: the sandbox's and the permission request, folder creation and write failures with the
// operating system's text. Success answers "已写入 <absolute path> (<N> bytes)".
//
// Thread-safety: the tool keeps no state; calls may run at once.
#pragma once

#include <string>

#include "internal/toolapi/tool.h"

namespace velmar::tools::files {

class WriteTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

base::Result<domain::ToolResult> writeWorkspaceFile(const std::string& path, const std::string& content,
                                                    const toolapi::Execution& execution);

}  // namespace velmar::tools::files
