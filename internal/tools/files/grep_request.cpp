/*
 * Turns a grep call's arguments into a request with its defaults filled in, finds the place to
 * search, and words the answers. A search calls grepTarget before it reads anything, then passes
 * its collected results to grepAnswer, with the truncation notice as their last entry when the
 * maximum was reached.
 */
#include "internal/tools/files/grep_request.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/sandbox_paths.h"
#include "internal/toolapi/tool_output.h"

namespace velmar::tools::files {
namespace {

// Blankness is judged on the trimmed value, but the value itself is returned untrimmed: " src"
// stays " src".
std::string OrDefault(std::string value, std::string_view fallback) {
  return base::TrimSpace(value).empty() ? std::string(fallback) : value;
}

}  // namespace

GrepRequest grepRequestFrom(const toolapi::ToolArguments& arguments) {
  GrepRequest request{
      .Pattern = toolapi::stringArg(arguments, "pattern"),
      .Path = OrDefault(toolapi::stringArg(arguments, "path"), "."),
      .FileGlob = OrDefault(toolapi::stringArg(arguments, "file_glob"), "*"),
      .OutputMode = OrDefault(toolapi::stringArg(arguments, "output_mode"), "content"),
      .ContextLines = toolapi::intArg(arguments, "context_lines", 0),
      .MaxMatches = toolapi::intArg(arguments, "max_matches", kDefaultGrepMaxMatches),
  };
  // The default above covers an absent argument; this covers an explicit 0 or a negative number.
  if (request.MaxMatches <= 0) request.MaxMatches = kDefaultGrepMaxMatches;
  return request;
}

base::Result<std::optional<GrepTarget>> grepTarget(const GrepRequest& request,
                                                   const toolapi::Execution& execution) {
  VELMAR_ASSIGN_OR_RETURN(std::string root, toolapi::resolveExecutionPath("", execution));
  // Resolved before the stat below, so a path the sandbox refuses is not examined at all.
  VELMAR_ASSIGN_OR_RETURN(
      std::string path, toolapi::resolveExecutionPathForAccesses(request.Path, true,
                                                                 {domain::kPermissionAccessRead}, execution));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only ENOENT counts as absence. A path that goes through a file as if it were a folder, such
    // as "a.txt/b", fails with ENOTDIR and is an error.
    if (errno == ENOENT) return std::nullopt;
    return base::Fail(base::OSError("stat", path, errno));
  }
  return GrepTarget{std::move(root), std::move(path)};
}

std::string grepMissingPathAnswer(const GrepRequest& request) { return "错误：搜索路径不存在: " + request.Path; }

std::string grepTruncationNotice(int64_t max_matches) {
  return "\n[结果已截断，最多 " + std::to_string(max_matches) + " 条]";
}

std::string grepAnswer(const std::vector<std::string>& results) {
  if (results.empty()) return std::string(kGrepNoMatch);
  std::string text;
  for (size_t i = 0; i < results.size(); ++i) {
    if (i > 0) text += '\n';
    text += results[i];
  }
  return toolapi::trimToolOutput(text, toolapi::kMaxToolOutputBytes);
}

}  // namespace velmar::tools::files
