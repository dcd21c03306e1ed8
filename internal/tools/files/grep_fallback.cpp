/*
 * Searches files in process, line by line with RE2, and gives the answer as text. The request's
 * pattern, target and file glob are settled first, and a bad one ends the call before a file is
 * read. A single file is then searched directly and a folder through the walk, both by way of the
 * same search_file step, which filters by name, reads and hands the content to one FallbackSearch.
 * That object gathers the results of the whole call, and its Full and Stopped tell the walk when
 * to end.
 */
#include "internal/tools/files/grep_fallback.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "internal/base/text.h"
#include "internal/tools/files/file_tool_path.h"
#include "internal/tools/files/workspace_glob.h"
#include "internal/tools/files/workspace_walk.h"

namespace velmar::tools::files {
namespace {

// The whole content of a regular file, not through a symbolic link; nullopt when it cannot be read.
std::optional<std::string> ReadRegularFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and O_NOFOLLOW makes it
  // fail on a symbolic link. The file type is then checked on the open descriptor, so it is that
  // of the very file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    content.emplace();
    // The size is only a hint for the buffer; the loop reads to the end even if the file has grown
    // since.
    content->reserve(static_cast<size_t>(st.st_size));
    char buf[64 * 1024];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
      if (n < 0) {
        // A read error drops what was already read: a file is searched whole or not at all.
        content.reset();
        break;
      }
      content->append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return content;
}

bool Matches(const re2::RE2& expression, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), expression);
}

// One search over the files of a walk, collecting results.
class FallbackSearch {
 public:
  FallbackSearch(const GrepRequest& request, const re2::RE2& pattern) : request_(request), pattern_(pattern) {}

  // May be passed, not just reached, because a context block is added whole: with a maximum of 3
  // and 2 lines of context, one match in mid-file adds a header and 5 lines, 6 results.
  bool Full() const { return static_cast<int64_t>(results_.size()) >= request_.MaxMatches; }
  bool Stopped() const { return stopped_; }
  const std::vector<std::string>& Results() const { return results_; }

  // The lines are views into content, which must outlive the call; results are copies. An output
  // mode other than "count" and "files_with_matches" is treated as content.
  void SearchFile(const std::string& display, std::string_view content) {
    const std::vector<std::string_view> lines = base::Split(content, '\n');
    if (request_.OutputMode == "count") return Count(display, lines);
    for (size_t i = 0; i < lines.size() && !stopped_; ++i) {
      if (!Matches(pattern_, lines[i])) continue;
      if (request_.OutputMode == "files_with_matches") {
        results_.push_back(display);
        return;
      }
      AddContent(display, lines, i);
      if (Full()) {
        results_.push_back(grepTruncationNotice(request_.MaxMatches));
        stopped_ = true;
      }
    }
  }

 private:
  void Count(const std::string& display, const std::vector<std::string_view>& lines) {
    // Counts matching lines, not occurrences: "a a" counts once for the pattern "a".
    const auto count = std::ranges::count_if(lines, [&](std::string_view line) { return Matches(pattern_, line); });
    if (count > 0) results_.push_back(display + ":" + std::to_string(count));
  }

  void AddContent(const std::string& display, const std::vector<std::string_view>& lines, size_t i) {
    if (request_.ContextLines < 1) {
      results_.push_back(display + ":" + std::to_string(i + 1) + ": " + std::string(lines[i]));
      return;
    }
    // Capped at the number of lines so that i + context cannot overflow, however large the
    // requested context is.
    const auto context = static_cast<size_t>(std::min<int64_t>(request_.ContextLines, static_cast<int64_t>(lines.size())));
    const size_t first = i > context ? i - context : 0;
    const size_t last = std::min(i + context, lines.size() - 1);
    results_.push_back(display + "-" + std::to_string(first + 1) + "-" + std::to_string(last + 1) + ":");
    for (size_t k = first; k <= last; ++k) {
      results_.push_back("  " + std::string(k == i ? ">" : " ") + std::to_string(k + 1) + ":" + std::string(lines[k]));
    }
  }

  const GrepRequest& request_;
  const re2::RE2& pattern_;
  std::vector<std::string> results_;
  bool stopped_ = false;
};

}  // namespace

base::Result<std::string> grepWorkspaceFallback(const base::Context& ctx, const toolapi::Execution& execution,
                                                const GrepRequest& request) {
  // Compiled before the target is resolved, so an invalid expression is answered without a
  // permission request.
  auto pattern = compileSearchExpression(request.Pattern);
  if (!pattern) return "错误：无效正则: " + pattern.error().Text();
  VELMAR_ASSIGN_OR_RETURN(const std::optional<GrepTarget> target, grepTarget(request, execution));
  if (!target) return grepMissingPathAnswer(request);
  auto glob = compileWorkspaceGlob(base::ReplaceAll(request.FileGlob, "\\", "/"));
  if (!glob) return "错误：无效文件 glob: " + glob.error().Text();

  FallbackSearch search(request, **pattern);
  std::optional<base::Error> canceled;
  auto search_file = [&](const std::string& path, std::string_view name) {
    const std::string display = renderFileToolPath(target->Root, path);
    if (!re2::RE2::FullMatch(re2::StringPiece(name.data(), name.size()), **glob) &&
        !re2::RE2::FullMatch(display, **glob)) {
      return;
    }
    if (std::optional<std::string> content = ReadRegularFile(path)) search.SearchFile(display, *content);
  };

  struct stat st {};
  if (::stat(target->Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    const size_t slash = target->Path.rfind('/');
    search_file(target->Path, std::string_view(target->Path).substr(slash + 1));
  } else {
    (void)walkWorkspaceTree(target->Path, [&](const WalkEntry& entry) {
      // The callback can only stop the walk, so the error is kept outside it and returned
      // afterwards in place of the results found so far.
      if ((canceled = ctx.Err())) return WalkNext::kStop;
      if (entry.folder) return WalkNext::kContinue;
      // Ends the count and files_with_matches modes, which never set stopped_ and so add no
      // notice.
      if (search.Full()) return WalkNext::kStop;
      const size_t slash = entry.relative.rfind('/');
      search_file(entry.path, slash == std::string_view::npos ? entry.relative : entry.relative.substr(slash + 1));
      return search.Stopped() ? WalkNext::kStop : WalkNext::kContinue;
    });
  }
  if (canceled) return base::Fail(*canceled);
  return grepAnswer(search.Results());
}

}  // namespace velmar::tools::files
