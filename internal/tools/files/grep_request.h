// The grep tool's request and what its two searches (ripgrep and the fallback walk) share: where
// they search, how their answers read.
//
// Answers that are content, never errors:
//   "未找到匹配内容。"                                  nothing matched
//   "错误：搜索路径不存在: <path as requested>"          the folder or file to search does not exist
//   results one a line, and when they were cut at the maximum an empty line and
//   "[结果已截断，最多 200 条]"; the whole cut at 65,536 bytes by trimToolOutput
//
// Thread-safety: plain values and pure functions of the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::toolapi {
struct Execution;
}  // namespace velmar::toolapi

namespace velmar::tools::files {

inline constexpr int64_t kDefaultGrepMaxMatches = 200;
inline constexpr std::string_view kGrepNoMatch = "未找到匹配内容。";

struct GrepRequest {
  std::string Pattern;     // unchanged; empty when absent
  std::string Path;        // "." when blank; otherwise untrimmed
  std::string FileGlob;    // "*" when blank
  std::string OutputMode;  // "content" when blank; else exactly as given
  int64_t ContextLines = 0;
  int64_t MaxMatches = kDefaultGrepMaxMatches;  // a value of 0 or less becomes the default

  bool operator==(const GrepRequest&) const = default;
};

// The request of a call's arguments, with the defaults above.
GrepRequest grepRequestFrom(const toolapi::ToolArguments& arguments);

// Where a search runs: the workspace folder (the display root of its paths) and the canonical path
// searched, a folder or a single file.
struct GrepTarget {
  std::string Root;
  std::string Path;
};

// The target of the request, through the sandbox as a recursive "read"; nullopt when the path does
// not exist. Errors: the sandbox's and its permission request, and a path that cannot be examined
// for a reason other than absence ("stat /x: permission denied").
base::Result<std::optional<GrepTarget>> grepTarget(const GrepRequest& request,
                                                   const toolapi::Execution& execution);

// "错误：搜索路径不存在: <path as requested>".
std::string grepMissingPathAnswer(const GrepRequest& request);

// "\n[结果已截断，最多 N 条]": the entry that, joined after the results, reads as an empty line and
// the notice.
std::string grepTruncationNotice(int64_t max_matches);

// The results joined by "\n" and cut by trimToolOutput, or kGrepNoMatch when there are none.
std::string grepAnswer(const std::vector<std::string>& results);

}  // namespace velmar::tools::files
