/*
 * Runs ripgrep as a child process and rewrites its output into the tool's result lines.
 * RipgrepResults receives standard output in chunks, joins them into lines, normalizes each for
 * the output mode and cancels the child once a limit is reached. After the process ends, the order
 * of the checks decides the outcome: output errors and the caller's cancellation come before
 * results, and results before the exit status.
 */
#include "internal/tools/files/grep_ripgrep.h"

#include <utility>
#include <vector>

#include "internal/base/text.h"
#include "internal/platform/process.h"
#include "internal/toolapi/tool_output.h"
#include "internal/tools/files/file_tool_path.h"
#include "internal/tools/shell/limited_output_capture.h"
#include "internal/tools/shell/shell_spill_files.h"

namespace velmar::tools::files {
namespace {

constexpr size_t kStderrLimit = 4096;
constexpr size_t kStderrHeadTail = 2048;

std::vector<std::string> RipgrepArguments(const GrepRequest& request, std::string path) {
  std::vector<std::string> args = {"--no-config", "--color=never", "--line-number", "--with-filename", "--no-heading"};
  // "*" is not passed on, because a --glob overrides ripgrep's ignore rules and this one would
  // bring ignored files into the search.
  if (request.FileGlob != "*") {
    args.push_back("--glob");
    args.push_back(base::ReplaceAll(request.FileGlob, "\\", "/"));
  }
  if (request.OutputMode == "count") {
    args.push_back("--count");
  } else if (request.OutputMode == "files_with_matches") {
    args.push_back("--files-with-matches");
  } else if (request.ContextLines >= 1) {
    args.push_back("-C");
    args.push_back(std::to_string(request.ContextLines));
  }
  // With -e a pattern that starts with "-", such as "-v", is not taken for an option.
  args.push_back("-e");
  args.push_back(request.Pattern);
  args.push_back(std::move(path));
  return args;
}

// ripgrep's standard output, split into lines and turned into results until a limit stops it.
class RipgrepResults final : public platform::OutputSink {
 public:
  RipgrepResults(const GrepRequest& request, base::CancelFunc stop) : request_(request), stop_(std::move(stop)) {}

  // A chunk may end anywhere in a line, so partial_ carries the unfinished part over: "a.txt:1:fo"
  // and then "o\nb" give the line "a.txt:1:foo" and leave "b". Once truncated, further output is
  // discarded and still reported as written, so it does not become an output error.
  base::Status Write(std::string_view chunk) override {
    while (!truncated_ && !chunk.empty()) {
      const size_t newline = chunk.find('\n');
      partial_.append(chunk.substr(0, newline));
      if (partial_.size() > kMaxRipgrepLine) {
        // Emptied so that Finish does not turn the oversized line into a result.
        partial_.clear();  // no part of it is a result
        stop_();
        return base::Fail("读取 ripgrep 输出失败: 输出行超过 1 MiB");
      }
      if (newline == std::string_view::npos) break;
      chunk.remove_prefix(newline + 1);
      AddLine();
    }
    return base::Ok();
  }

  // The last line, when the output did not end with a line break.
  void Finish() {
    if (!truncated_ && !partial_.empty()) AddLine();
  }

  bool Truncated() const { return truncated_; }
  std::vector<std::string> TakeResults() && {
    // Only the maximum earns the notice; output stopped for its size is left to the cut in
    // grepAnswer.
    if (truncated_ && static_cast<int64_t>(results_.size()) >= request_.MaxMatches) {
      results_.push_back(grepTruncationNotice(request_.MaxMatches));
    }
    return std::move(results_);
  }

 private:
  void AddLine() {
    std::string_view line = partial_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    results_.push_back(normalizeRipgrepLine(line, request_));
    // Cleared only after normalizing, since line is a view into partial_.
    partial_.clear();
    // The extra 1 is the line break that joins the results.
    bytes_ += results_.back().size() + 1;
    // Each output line counts, so context lines and "--" separators use up the maximum too.
    if (static_cast<int64_t>(results_.size()) >= request_.MaxMatches ||
        bytes_ > toolapi::kMaxToolOutputBytes) {
      truncated_ = true;
      stop_();
    }
  }

  const GrepRequest& request_;
  base::CancelFunc stop_;
  std::string partial_;
  std::vector<std::string> results_;
  size_t bytes_ = 0;
  bool truncated_ = false;
};

}  // namespace

base::Result<std::string> grepWorkspaceRipgrep(const base::Context& ctx, const toolapi::Execution& execution,
                                               const GrepRequest& request, const std::string& rg) {
  VELMAR_ASSIGN_OR_RETURN(const std::optional<GrepTarget> target, grepTarget(request, execution));
  if (!target) return grepMissingPathAnswer(request);

  // A context of its own lets stop() end ripgrep without ending ctx, so ctx.Err() below still
  // means that the caller's context ended.
  auto [search_ctx, stop] = base::WithCancel(ctx);
  RipgrepResults results(request, stop);
  shell::limitedOutputCapture errors(kStderrLimit, kStderrHeadTail, kStderrHeadTail,
                                     shell::shellSpillFolder(), shell::kShellSpillLimit);
  auto exit = platform::RunProcess(
      search_ctx, {.program = rg,
                   .args = RipgrepArguments(request, renderFileToolPath(target->Root, target->Path)),
                   .dir = target->Root,
                   .stdout_sink = &results,
                   .stderr_sink = &errors});
  stop();
  if (!exit) return base::Fail(exit.error());
  // Must come before the checks of Truncated, because the last line may be the one that reaches
  // the maximum.
  results.Finish();
  if (exit->output_error && !results.Truncated()) return base::Fail(*exit->output_error);
  if (auto err = ctx.Err()) return base::Fail(*err);

  // Truncation is tested along with success because a stopped ripgrep need not exit with 0, though
  // its results are wanted.
  if (exit->Success() || results.Truncated()) return grepAnswer(std::move(results).TakeResults());
  if (exit->exit_code == 1) return std::string(kGrepNoMatch);
  std::string why(base::TrimSpace(errors.Result()));
  if (why.empty()) why = exit->Describe();
  return "错误：ripgrep 搜索失败: " + why;
}

std::string normalizeRipgrepLine(std::string_view line, const GrepRequest& request) {
  if (request.OutputMode == "count") {
    // The last ":" is the one before the count, so a path may contain colons itself.
    const size_t colon = line.rfind(':');
    if (colon == std::string_view::npos) return slashPath(line);
    return slashPath(line.substr(0, colon)) + std::string(line.substr(colon));
  }
  if (request.OutputMode == "files_with_matches") return slashPath(line);
  if (request.ContextLines >= 1) return normalizeRipgrepContextLine(line);
  return normalizeRipgrepContentLine(line);
}

// Only the path is rewritten; the text keeps its colons and backslashes: "src\a.txt:12:C:\x"
// becomes "src/a.txt:12: C:\x".
std::string normalizeRipgrepContentLine(std::string_view line) {
  const size_t first = line.find(':');
  if (first == std::string_view::npos) return slashPath(line);
  const size_t second = line.find(':', first + 1);
  if (second == std::string_view::npos) return slashPath(line);
  std::string out = slashPath(line.substr(0, first));
  out += line.substr(first, second + 1 - first);
  if (second + 1 >= line.size() || line[second + 1] != ' ') out += ' ';
  out += line.substr(second + 1);
  return out;
}

std::string normalizeRipgrepContextLine(std::string_view line) {
  if (line == "--") return std::string(line);
  // ripgrep puts ":" after the path of a matching line and "-" after that of a context line, so
  // whichever comes first ends the path.
  const size_t split = line.find_first_of(":-");
  if (split == std::string_view::npos) return slashPath(line);
  return slashPath(line.substr(0, split)) + std::string(line.substr(split));
}

std::string slashPath(std::string_view text) {
  // Replacing first lets a leading ".\" be removed as "./" too.
  std::string out = base::ReplaceAll(text, "\\", "/");
  if (out.starts_with("./")) out.erase(0, 2);
  return out;
}

}  // namespace velmar::tools::files
