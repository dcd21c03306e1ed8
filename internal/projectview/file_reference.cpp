/*
 * Reads the lines around a referenced line of a workspace file. readProjectFileReference first has
 * secureWorkspaceReferencePath turn the path into a link-free file inside the workspace, then
 * streams that file through a LineWindowReader, which checks that it is text, counts its lines and
 * keeps those near the requested one. fitProjectFileReferenceLines then grows a selection outward
 * from that line within a size budget. Each failure is one of the four sentinel errors, so a
 * caller can tell them apart.
 */
#include "internal/projectview/file_reference.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "internal/base/path.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/projectview/project_paths.h"

namespace velmar::projectview {

const base::Error kErrFileReferenceNotFound = base::Error::Sentinel("引用对应的文件或行号已不存在", base::ErrorKind::kNotFound);
const base::Error kErrFileReferenceOutsideWorkspace = base::Error::Sentinel("引用文件不在当前工作区内", base::ErrorKind::kInvalidArgument);
const base::Error kErrFileReferenceNotText = base::Error::Sentinel("引用对应的文件不是可预览文本", base::ErrorKind::kUnsupportedMediaType);
const base::Error kErrFileReferenceNoWorkspace = base::Error::Sentinel("当前会话没有可用工作区", base::ErrorKind::kInvalidArgument);

namespace {

constexpr size_t kCostPerLine = 64;
constexpr std::string_view kEllipsis = "…";

// The cost is measured on the quoted text, so characters that quoting lengthens count at that
// length; the fixed part is charged even for an empty line.
size_t LineCost(const ProjectFileReferenceLine& line) { return kCostPerLine + base::Quote(line.Text).size(); }

// Reads a file line by line, testing every byte for text and keeping only the lines of a window,
// each to a bounded length, so that memory stays bounded whatever the file holds.
class LineWindowReader {
 public:
  LineWindowReader(int64_t first, int64_t last) : first_(first), last_(last) {}

  // false when the bytes are not text.
  bool Feed(std::string_view chunk) {
    // NUL is valid UTF-8, so it needs a test of its own.
    if (chunk.find('\0') != std::string_view::npos) return false;
    if (!ValidSoFar(chunk)) return false;
    while (!chunk.empty()) {
      const size_t newline = chunk.find('\n');
      AppendToLine(chunk.substr(0, newline));
      if (newline == std::string_view::npos) break;
      EndLine(/*by_newline=*/true);
      chunk.remove_prefix(newline + 1);
    }
    return true;
  }

  // false when the file ends inside a character.
  bool Finish() {
    if (!carry_.empty()) return false;
    // A last line without a newline still counts: "a\nb" has 2 lines, "a\n" has 1 and an empty
    // file 0.
    if (length_ > 0) EndLine(/*by_newline=*/false);
    return true;
  }

  int64_t TotalLines() const { return next_number_ - 1; }
  std::vector<ProjectFileReferenceLine>& Retained() { return retained_; }
  bool AnyCut() const { return any_cut_; }

 private:
  // Each piece is checked whole but for an unfinished character at its end, carried to the next.
  bool ValidSoFar(std::string_view chunk) {
    // A euro sign (E2 82 AC) split after E2 leaves E2 in carry_, and the next piece is checked
    // with it put back in front. Only the check uses this joined copy; AppendToLine gets each
    // chunk's own bytes.
    std::string data = carry_ + std::string(chunk);
    const size_t tail = base::utf8::IncompleteTailLength(data);
    if (!base::utf8::Valid(std::string_view(data).substr(0, data.size() - tail))) return false;
    carry_ = data.substr(data.size() - tail);
    return true;
  }

  bool InWindow() const { return next_number_ >= first_ && next_number_ <= last_; }

  void AppendToLine(std::string_view piece) {
    length_ += piece.size();
    // Two bytes beyond the limit: enough to tell a cut line from one that only ends in "\r".
    const size_t room = kFileReferenceLineLimit + 2;
    if (InWindow() && text_.size() < room) text_.append(piece.substr(0, room - text_.size()));
  }

  void EndLine(bool by_newline) {
    if (InWindow()) {
      // Only a carriage return that truly ends the line is dropped: when length_ exceeds the kept
      // bytes, the last of them lies inside the line.
      if (by_newline && length_ == text_.size() && text_.ends_with('\r')) text_.pop_back();
      auto [text, cut] = trimProjectFileReferenceText(text_, kFileReferenceLineLimit);
      any_cut_ = any_cut_ || cut;
      retained_.push_back({next_number_, std::move(text)});
    }
    ++next_number_;
    text_.clear();
    length_ = 0;
  }

  int64_t first_;
  int64_t last_;
  int64_t next_number_ = 1;
  std::string text_;   // the current line's kept bytes
  size_t length_ = 0;  // the current line's length
  std::string carry_;  // an unfinished character at the end of the last piece
  std::vector<ProjectFileReferenceLine> retained_;
  bool any_cut_ = false;
};

}  // namespace

base::Result<ResolvedReferencePath> secureWorkspaceReferencePath(const std::string& workspace, std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return base::Fail(kErrFileReferenceOutsideWorkspace);
  const std::string cleaned = base::CleanPath(base::TrimSpace(path));
  if (cleaned == "." || cleaned.starts_with('/') || cleaned == ".." || cleaned.starts_with("../")) {
    return base::Fail(kErrFileReferenceOutsideWorkspace);
  }
  const std::optional<std::string> root = resolveLinks(workspace);
  if (!root) return base::Fail(kErrFileReferenceNoWorkspace);
  // The text test above cannot see links, so both sides are resolved before pathWithin compares
  // them: a link inside the workspace that points outside is refused.
  const std::optional<std::string> file = resolveLinks(base::JoinPath({workspace, cleaned}));
  if (!file) return base::Fail(kErrFileReferenceNotFound);
  if (!pathWithin(*root, *file)) return base::Fail(kErrFileReferenceOutsideWorkspace);
  return ResolvedReferencePath{*file, cleaned};
}

base::Result<ProjectFileReferencePayload> readProjectFileReference(const std::string& workspace, std::string_view path,
                                                                   int64_t line) {
  VELMAR_ASSIGN_OR_RETURN(const ResolvedReferencePath resolved, secureWorkspaceReferencePath(workspace, path));
  // Not blocking on a pipe that a link might name; only a regular file is read.
  const int fd = ::open(resolved.File.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::Fail(kErrFileReferenceNotFound);
  struct stat st {};
  // Tests the open descriptor, not the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail(kErrFileReferenceNotFound);
  }

  LineWindowReader reader(std::max<int64_t>(line - kFileReferenceContext, 1), line + kFileReferenceContext);
  char buf[64 * 1024];
  // Reads on past the window to the end, because the line total and the text check need the whole
  // file.
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return base::Fail(kErrFileReferenceNotFound);
    }
    if (n == 0) break;
    if (!reader.Feed(std::string_view(buf, static_cast<size_t>(n)))) {
      ::close(fd);
      return base::Fail(kErrFileReferenceNotText);
    }
  }
  ::close(fd);
  if (!reader.Finish()) return base::Fail(kErrFileReferenceNotText);
  if (reader.TotalLines() < line) return base::Fail(kErrFileReferenceNotFound);

  auto [lines, shortened] = fitProjectFileReferenceLines(reader.Retained(), line, kFileReferenceBudget);
  ProjectFileReferencePayload payload{.Path = resolved.Display,
                                      .RequestedLine = line,
                                      .TotalLines = reader.TotalLines(),
                                      .StartLine = lines.front().Number,
                                      .EndLine = lines.back().Number};
  // Truncated means the payload shows less than the whole file, be it through cut text, lines
  // dropped for the budget or lines outside the window.
  payload.Truncated = reader.AnyCut() || shortened || payload.StartLine != 1 || payload.EndLine != payload.TotalLines;
  payload.Lines = std::move(lines);
  return payload;
}

std::pair<std::string, bool> trimProjectFileReferenceText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return {std::string(text), false};
  std::string_view cut = text.substr(0, limit);
  // The cut may fall inside a character: with a limit of 4, "ab€" (5 bytes) loses the euro sign's
  // two leading bytes and becomes "ab…". The ellipsis comes on top of the limit.
  cut.remove_suffix(base::utf8::IncompleteTailLength(cut));
  return {std::string(cut) + std::string(kEllipsis), true};
}

std::pair<std::vector<ProjectFileReferenceLine>, bool> fitProjectFileReferenceLines(
    const std::vector<ProjectFileReferenceLine>& retained, int64_t line, size_t budget) {
  const auto at = std::find_if(retained.begin(), retained.end(),
                               [line](const ProjectFileReferenceLine& l) { return l.Number >= line; });
  if (at == retained.end()) return {{}, !retained.empty()};
  size_t first = static_cast<size_t>(at - retained.begin());
  size_t last = first;
  // The requested line is taken without a budget test, so it is kept however long it is.
  size_t total = LineCost(retained[first]);
  bool shortened = false;
  const auto try_add = [&](size_t index) {
    const size_t cost = LineCost(retained[index]);
    if (total + cost > budget) {
      shortened = true;
      return false;
    }
    total += cost;
    return true;
  };
  // Each round tries one line before and one after. With costs 100, 300, 100, 100, a budget of 350
  // and the third line requested, the 300 is refused (400) and the fourth line taken (200); the
  // next round adds nothing, which leaves lines three and four. A refused side stays refused, as
  // total only grows, so the kept lines have no gap.
  for (bool added = true; added;) {
    added = false;
    if (first > 0 && try_add(first - 1)) {
      --first;
      added = true;
    }
    if (last + 1 < retained.size() && try_add(last + 1)) {
      ++last;
      added = true;
    }
  }
  shortened = shortened || first > 0 || last + 1 < retained.size();
  return {std::vector<ProjectFileReferenceLine>(retained.begin() + first, retained.begin() + last + 1), shortened};
}

}  // namespace velmar::projectview
