// grep through ripgrep: the request turned into ripgrep's arguments, its output lines into the
// tool's.
//
// ripgrep runs in the workspace folder with the searched path as the file tools show it ("." for
// the workspace folder itself), its own file filtering applying (ignore files, hidden files, binary
// files), and any configuration file of the user ignored, so that its output has the shape parsed
// here:
//
//   rg --no-config --color=never --line-number --with-filename --no-heading [--glob G]
//      [--count | --files-with-matches | -C N] -e PATTERN PATH
//
// Output is read line by line (lines up to 1 MiB); ripgrep is stopped as soon as the results reach
// the maximum (the notice of grep_request.h follows them) or their text passes 65,536 bytes. Its
// standard error is kept by a limitedOutputCapture of 4,096 bytes (head and tail 2,048).
//
// Answers (content): those of grep_request.h; exit status 1 is no match; any other failure is
// "错误：ripgrep 搜索失败: <its standard error, trimmed, or "exit status N">" and the results read
// before it are dropped. Errors: those of grepTarget; ripgrep that cannot be started; an output
// line over 1 MiB; the context's when it ends.
//
// Thread-safety: pure functions; a search runs ripgrep as a child of the calling thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/tools/files/grep_request.h"

namespace velmar::tools::files {

inline constexpr size_t kMaxRipgrepLine = 1 << 20;

// Searches with the ripgrep program at rg.
base::Result<std::string> grepWorkspaceRipgrep(const base::Context& ctx, const toolapi::Execution& execution,
                                               const GrepRequest& request, const std::string& rg);

// A line of ripgrep's output in the tool's form for the request's output mode:
//   count                  the path before the last ":" through slashPath, the count unchanged
//   files_with_matches     slashPath of the line
//   content                normalizeRipgrepContentLine, or with context lines
//                          normalizeRipgrepContextLine
std::string normalizeRipgrepLine(std::string_view line, const GrepRequest& request);

// "src\a.txt:12:text" becomes "src/a.txt:12: text": the path through slashPath and one space after
// the line number unless one is there. A line without two ":" goes through slashPath whole.
std::string normalizeRipgrepContentLine(std::string_view line);

// The "--" group separator unchanged; otherwise the path before the first ":" or "-" through
// slashPath and the rest unchanged.
std::string normalizeRipgrepContextLine(std::string_view line);

// Every "\" written "/", then one leading "./" removed.
std::string slashPath(std::string_view text);

}  // namespace velmar::tools::files
