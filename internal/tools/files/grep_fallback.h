// grep without ripgrep: a walk of the searched folder that reads each file whole and matches its
// lines with RE2 (a pattern matches a line when it matches anywhere in it).
//
// Files are searched in the walk's order (workspace_walk.h: byte order, depth first) when the file
// glob matches their name or their display path; symbolic links are not followed, as ripgrep does
// not follow them, so the walk never reads beyond the folder the sandbox allowed. Lines are split
// at "\n" (a "\r" before it stays in the line; a final "\n" leaves a last, empty line). Results:
//
//   content               "src/a.txt:12: text"
//   content, 2 context    "src/a.txt-10-14:" then "   10:text", "   11:text", "  >12:text", ...
//                         (the header and each line count as one result)
//   files_with_matches    "src/a.txt"
//   count                 "src/a.txt:3" (files with at least one match)
//
// The walk stops once the maximum is reached; in content mode the notice of grep_request.h
// follows the result that reached it.
//
// Answers (content): "错误：无效正则: <why>", "错误：搜索路径不存在: <path>", "错误：无效文件 glob: <why>"
// and those of grep_request.h. Errors: the context's when it ends during the walk, and those of
// grepTarget.
//
// Thread-safety: a pure function of the file system.
#pragma once

#include <string>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/tools/files/grep_request.h"

namespace velmar::tools::files {

base::Result<std::string> grepWorkspaceFallback(const base::Context& ctx, const toolapi::Execution& execution,
                                                const GrepRequest& request);

}  // namespace velmar::tools::files
