// The "grep" tool: searches file contents below a folder with a regular expression, through
// ripgrep when this process has one (ripgrep_program.h, grep_ripgrep.h), else with its own walk
// (grep_fallback.h), both answering plain matches in the same form ("src/a.txt:12: text").
//
// The request (grep_request.h) is read from "pattern", "path", "file_glob", "output_mode"
// ("content", "files_with_matches" or "count"), "context_lines" and "max_matches" (200 by default).
// The path is resolved through the sandbox as a recursive "read".
//
// Every refusal is content, never an IsError result: "错误：output_mode 必须是 content、
// files_with_matches 或 count。" and the answers of grep_request.h, grep_ripgrep.h and
// grep_fallback.h. Errors: a context that has ended; "pattern is required"; those of the two
// searches.
//
// Thread-safety: the tool keeps no state; calls may run at once.
#pragma once

#include <string>

#include "internal/toolapi/tool.h"
#include "internal/tools/files/grep_request.h"

namespace velmar::tools::files {

class GrepTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// The answer to the request, as described above.
base::Result<std::string> grepWorkspace(const base::Context& ctx, const toolapi::Execution& execution,
                                        const GrepRequest& request);

}  // namespace velmar::tools::files
