/*
 * Turns the grep tool's arguments into a request with defaults filled in, resolves the folder or
 * file to search, and builds the answer text. A missing search path is kept apart from a failure:
 * grepTarget succeeds with nullopt, and grepMissingPathAnswer has the text for it.
 */
#include "internal/tools/grep_request.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/tools/execution.h"
#include "internal/tools/sandbox_paths.h"
#include "internal/tools/tool_output.h"

namespace velmar::tools {
namespace {

// Trimming only decides whether the value is blank: "  " gives the fallback, while " src " comes
// back with its spaces.
std::string OrDefault(std::string value, std::string_view fallback) {
  return base::TrimSpace(value).empty() ? std::string(fallback) : value;
}

}  // namespace

GrepRequest grepRequestFrom(const ToolArguments& arguments) {
  GrepRequest request{
      .Pattern = stringArg(arguments, "pattern"),
      .Path = OrDefault(stringArg(arguments, "path"), "."),
      .FileGlob = OrDefault(stringArg(arguments, "file_glob"), "*"),
      .OutputMode = OrDefault(stringArg(arguments, "output_mode"), "content"),
      .ContextLines = intArg(arguments, "context_lines", 0),
      .MaxMatches = intArg(arguments, "max_matches", kDefaultGrepMaxMatches),
  };
  // Zero and negative limits mean the default; no upper bound is set here, and ContextLines passes
  // through as given.
  if (request.MaxMatches <= 0) request.MaxMatches = kDefaultGrepMaxMatches;
  return request;
}

base::Result<std::optional<GrepTarget>> grepTarget(const GrepRequest& request, const Execution& execution) {
  VELMAR_ASSIGN_OR_RETURN(std::string root, resolveExecutionPath("", execution));
  VELMAR_ASSIGN_OR_RETURN(std::string path, resolveExecutionPathForAccesses(request.Path, true,
                                                                            {domain::kPermissionAccessRead}, execution));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only ENOENT counts as a missing path; other errors, such as a denied permission, fail with
    // the system's text.
    if (errno == ENOENT) return std::nullopt;
    return base::Fail(base::OSError("stat", path, errno));
  }
  return GrepTarget{std::move(root), std::move(path)};
}

std::string grepMissingPathAnswer(const GrepRequest& request) { return "错误：搜索路径不存在: " + request.Path; }

// Starts with its own newline, so it can be appended directly to a text.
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
  // Trimmed after joining, so the byte limit covers the whole answer and not each result.
  return trimToolOutput(text, kMaxToolOutputBytes);
}

}  // namespace velmar::tools
