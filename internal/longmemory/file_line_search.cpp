#include "internal/longmemory/file_line_search.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/longmemory/memory_artifact.h"
#include "internal/longmemory/memory_sources.h"
#include "internal/longmemory/search_text.h"
#include "internal/longmemory/unique_strings.h"

namespace velmar::longmemory {
namespace {

constexpr size_t kPieceBytes = 1 << 20;
constexpr size_t kMinPieceBytes = 4096;
constexpr size_t kMaxBlockTextBytes = 1 << 20;
constexpr std::string_view kHeaderPrefix = "# Task Group:";
constexpr std::string_view kReferencePrefix = "rollout_summaries/";
constexpr std::string_view kHandbookPath = "MEMORY.md";

// The largest length of at most limit bytes at which text can be cut without splitting a character.
size_t characterBoundary(std::string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

// The length of text without a character that its end splits.
size_t completeCharacters(std::string_view text) {
  size_t lead = text.size();
  while (lead > 0 && text.size() - lead < 4 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
    --lead;
  if (lead == 0) return text.size();
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  return text.size() - (lead - 1) < length ? lead - 1 : text.size();
}

bool holds(std::string_view text, std::string_view part) {
  return ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

// The line search over a stream of lines, which arrive one at a time or as a run of whole lines.
class LineSearcher {
 public:
  explicit LineSearcher(FileLineSearch& search)
      : search_(search),
        handbook_(search.RelativePath == kHandbookPath),
        // A line holds no line feed, so a query with one inside never matches.
        matchable_(search.LoweredQuery.find('\n') == std::string::npos),
        // Lowering turns a code point of up to four bytes into at least one, so the raw bytes behind
        // an occurrence of the query are at most this many.
        overlap_bytes_(std::max<size_t>(4 * (search.LoweredQuery.size() + 1), 256)) {}

  // The first bytes of the file: a skill's front matter, which names its sources.
  void SetHead(std::string_view head) {
    if (search_.RelativePath.starts_with("skills/")) head_ = head;
  }

  // Whole lines: each ends with a line feed, apart from the last one at the end of the file, where
  // the text after the last line feed (maybe empty) is a line of its own.
  void Lines(std::string_view run, bool at_end) {
    searchLines(run, at_end);
    keepRemembered();
  }

  // A line that outgrew kMaxSearchedLineBytes: its bytes arrive in pieces, which may split a
  // character, and it ends with EndLongLine.
  void ContinueLongLine(std::string_view piece) {
    if (!long_line_) {
      // The first piece is longer than what is kept.
      long_line_.emplace();
      long_line_->kept = piece.substr(0, characterBoundary(piece, kMaxSearchedLineBytes));
    }
    LongLine& l = *long_line_;
    l.window.append(piece);
    const size_t whole = completeCharacters(l.window);
    const std::string_view searched(l.window.data(), whole);
    if (matchable_ && !l.matched) l.matched = holds(unicodeLower(searched), search_.LoweredQuery);
    if (handbook_) addReferences(searched, block_references_);
    // What the next piece is searched with: enough to find an occurrence across the cut, and the
    // bytes of a character the cut split.
    const size_t keep_from = characterBoundary(searched, whole > overlap_bytes_ ? whole - overlap_bytes_ : 0);
    l.window.erase(0, keep_from);
  }

  void EndLongLine() {
    LongLine l = std::move(*long_line_);
    long_line_.reset();
    l.kept.append(kCutLineMarker);
    line(l.kept, l.matched, true);
    keepRemembered();
  }

  // The end of the file: the last Task Group block is closed.
  void Finish() {
    closeBlock();
    after_.clear();
  }

  // Whether the matches are complete: the limit reached, and none waits for lines to come.
  bool Done() const { return search_.Matches.size() >= search_.Limit && after_.empty() && in_block_.empty(); }

 private:
  struct Remembered {
    std::string_view text;  // into the lines being searched, or into owned_
    bool cut = false;
  };
  struct AwaitingAfter {
    size_t match;
    int lines_left;
  };
  struct LongLine {
    std::string kept;    // at most the first kMaxSearchedLineBytes, for a snippet
    std::string window;  // the bytes still to search, after the overlap of the last piece
    bool matched = false;
  };

  // Lines without copying the last two, which still view run.
  void searchLines(std::string_view run, bool at_end) {
    std::vector<std::string_view> lines = base::Split(run, '\n');
    if (!at_end) lines.pop_back();
    const std::vector<size_t> hits = matchingLines(run);
    if (hits.empty() && after_.empty()) {
      if (handbook_) passBlocks(run, lines);
      number_ += static_cast<int64_t>(lines.size());
      for (size_t i = lines.size() > 2 ? lines.size() - 2 : 0; i < lines.size(); ++i)
        remember(lines[i], false);
      return;
    }
    auto hit = hits.begin();
    for (size_t i = 0; i < lines.size() && !Done(); ++i) {
      const bool matched = hit != hits.end() && *hit == i;
      if (matched) ++hit;
      line(lines[i], matched, false);
    }
  }

  // What lines without a match (a run's, viewing it) do to the handbook's blocks: the first header
  // among them closes the current block, and the lines from the last header on begin the next.
  void passBlocks(std::string_view run, const std::vector<std::string_view>& lines) {
    auto header = [](std::string_view line) { return line.starts_with(kHeaderPrefix); };
    const auto first = std::ranges::find_if(lines, header);
    const auto offset = [&](auto line) { return static_cast<size_t>(line->data() - run.data()); };
    if (first == lines.end()) {
      addBlockText(run);
      return;
    }
    addBlockText(run.substr(0, offset(first)));
    closeBlock();
    const auto last = std::ranges::find_if(lines.rbegin(), lines.rend(), header).base() - 1;
    addBlockText(run.substr(offset(last)));
  }

  void addBlockText(std::string_view text) {
    block_text_.append(text);
    if (block_text_.size() > kMaxBlockTextBytes) {
      addReferences(block_text_, block_references_);
      block_text_.clear();
    }
  }

  // The 0-based indexes of the lines of run that hold the query, ascending. Lowering keeps line
  // feeds where they are, so the run is lowered and searched as a whole.
  std::vector<size_t> matchingLines(std::string_view run) const {
    std::vector<size_t> hits;
    if (!matchable_) return hits;
    const std::string lowered = unicodeLower(run);
    const std::string_view query = search_.LoweredQuery;
    size_t line = 0;
    const char* counted = lowered.data();
    const char* const end = lowered.data() + lowered.size();
    for (const char* from = counted; from < end;) {
      const auto* at = static_cast<const char*>(::memmem(from, end - from, query.data(), query.size()));
      if (at == nullptr) break;
      line += std::count(counted, at, '\n');
      hits.push_back(line);
      const auto* feed = static_cast<const char*>(::memchr(at, '\n', end - at));
      if (feed == nullptr) break;
      counted = from = feed + 1;
      ++line;
    }
    return hits;
  }

  void line(std::string_view text, bool matched, bool cut) {
    ++number_;
    if (handbook_) {
      if (text.starts_with(kHeaderPrefix)) closeBlock();
      addBlockText(text);
      addBlockText("\n");
    }
    for (AwaitingAfter& waiting : after_) {
      extensions::MemoryInspectionMatch& match = search_.Matches[waiting.match];
      match.Snippet.append("\n").append(text);
      match.LineEnd = number_;
      if (cut) noteCut(number_);
      --waiting.lines_left;
    }
    std::erase_if(after_, [](const AwaitingAfter& waiting) { return waiting.lines_left == 0; });
    if (matched && search_.Matches.size() < search_.Limit) open(text, cut);
    remember(text, cut);
  }

  void open(std::string_view text, bool cut) {
    extensions::MemoryInspectionMatch match{.Path = search_.RelativePath,
                                            .LineStart = number_ - static_cast<int64_t>(remembered_),
                                            .LineEnd = number_};
    for (size_t i = 0; i < remembered_; ++i) {
      const Remembered& before = before_[2 - remembered_ + i];
      match.Snippet.append(before.text).append("\n");
      if (before.cut) noteCut(match.LineStart + static_cast<int64_t>(i));
    }
    match.Snippet.append(text);
    if (cut) noteCut(number_);
    if (!handbook_)
      match.SourceRolloutIDs =
          sourceIDsForLine(search_.RelativePath, head_, number_).value_or(std::vector<std::string>{});
    const size_t index = search_.Matches.size();
    search_.Matches.push_back(std::move(match));
    after_.push_back({.match = index, .lines_left = 2});
    if (handbook_) in_block_.push_back(index);
  }

  void remember(std::string_view text, bool cut) {
    before_[0] = before_[1];
    before_[1] = {.text = text, .cut = cut};
    remembered_ = std::min<size_t>(remembered_ + 1, 2);
  }

  // Copies the lines remembered before what they view is overwritten.
  void keepRemembered() {
    std::array<std::string, 2> copies{std::string(before_[0].text), std::string(before_[1].text)};
    owned_ = std::move(copies);
    before_[0].text = owned_[0];
    before_[1].text = owned_[1];
  }

  void noteCut(int64_t line) {
    if (search_.CutLines.empty() || search_.CutLines.back() < line) search_.CutLines.push_back(line);
  }

  static void addReferences(std::string_view text, std::vector<std::string>& references) {
    if (!holds(text, kReferencePrefix)) return;
    for (std::string& id : rolloutReferences(text)) references.push_back(std::move(id));
  }

  // The matches of the Task Group block that ends here cite the rollouts it references.
  void closeBlock() {
    if (!in_block_.empty()) {
      addReferences(block_text_, block_references_);
      const std::vector<std::string> sources = uniqueStrings(block_references_);
      for (size_t index : in_block_) search_.Matches[index].SourceRolloutIDs = sources;
      in_block_.clear();
    }
    block_references_.clear();
    block_text_.clear();
  }

  FileLineSearch& search_;
  const bool handbook_;
  const bool matchable_;
  const size_t overlap_bytes_;
  std::string head_;
  int64_t number_ = 0;                // lines seen
  std::array<Remembered, 2> before_;  // the last two lines seen, the latest last
  std::array<std::string, 2> owned_;
  size_t remembered_ = 0;
  std::vector<AwaitingAfter> after_;
  std::vector<size_t> in_block_;  // matches in the handbook's current block
  // The handbook's current block: its text since the last time its references were collected,
  // which is at most about kMaxBlockTextBytes, and those references.
  std::string block_text_;
  std::vector<std::string> block_references_;
  std::optional<LongLine> long_line_;
};

base::Result<size_t> readSome(int fd, char* into, size_t size, const std::string& path) {
  while (true) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return base::Fail(base::OSError("read", path, errno));
  }
}

// size_hint is the file's size when opened: most files are read whole by the first read, and no
// more buffer is cleared than they fill.
base::Status searchFileLines(int fd, int64_t size_hint, FileLineSearch& search) {
  const size_t piece_bytes = std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(size_hint, 0)) + 1,
                                                kMinPieceBytes, kPieceBytes);
  LineSearcher searcher(search);
  std::string buffer;
  size_t begin = 0;  // the first byte not yet searched
  bool in_long_line = false;
  for (bool first = true;; first = false) {
    const size_t had = buffer.size();
    buffer.resize(had + piece_bytes);
    VELMAR_ASSIGN_OR_RETURN(const size_t got,
                            readSome(fd, buffer.data() + had, piece_bytes, search.FullPath));
    buffer.resize(had + got);
    if (::memchr(buffer.data() + had, '\0', got) != nullptr)
      return base::Fail("长期记忆文件不是文本: " + search.FullPath);
    if (first) searcher.SetHead(buffer);
    const bool at_end = got == 0;

    if (in_long_line) {
      const size_t feed = buffer.find('\n', begin);
      searcher.ContinueLongLine(
          std::string_view(buffer).substr(begin, feed == std::string::npos ? feed : feed - begin));
      if (feed == std::string::npos && !at_end) {
        buffer.clear();
        begin = 0;
        continue;
      }
      searcher.EndLongLine();
      in_long_line = false;
      if (feed == std::string::npos) break;  // the long line was the file's last
      begin = feed + 1;
    }

    if (at_end) {
      searcher.Lines(std::string_view(buffer).substr(begin), true);
      break;
    }
    const size_t last_feed = buffer.rfind('\n');
    if (last_feed != std::string::npos && last_feed >= begin) {
      searcher.Lines(std::string_view(buffer).substr(begin, last_feed + 1 - begin), false);
      begin = last_feed + 1;
    } else if (buffer.size() - begin > kMaxSearchedLineBytes) {
      searcher.ContinueLongLine(std::string_view(buffer).substr(begin));
      in_long_line = true;
      begin = buffer.size();
    }
    if (searcher.Done()) break;
    buffer.erase(0, begin);
    begin = 0;
  }
  searcher.Finish();
  return base::Ok();
}

}  // namespace

base::Status searchMemoryFile(FileLineSearch& search) {
  // Not blocking, so that a pipe in the folder fails the check below instead of hanging the open.
  const int fd = ::open(search.FullPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return base::Fail(base::OSError("open", search.FullPath, errno));
  struct stat info {};
  base::Status searched = ::fstat(fd, &info) != 0 ? base::Fail(base::OSError("fstat", search.FullPath, errno))
                          : !S_ISREG(info.st_mode) ? base::Fail("长期记忆文件无效或过大: " + search.FullPath)
                                                   : searchFileLines(fd, info.st_size, search);
  ::close(fd);
  return searched;
}

}  // namespace velmar::longmemory
