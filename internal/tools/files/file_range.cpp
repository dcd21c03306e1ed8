/*
 * Shows a numbered range of a file's lines within the size of one tool answer. readFileLineRange
 * opens the file and pulls lines from a LineReader, which refills a fixed buffer as needed; wanted
 * lines are rendered and added while they and a footer still fit. Reading goes on to the end even
 * after the range is complete or the budget is spent, because the footer states the total number
 * of lines.
 */
#include "internal/tools/files/file_range.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "internal/base/os_error.h"
#include "internal/base/utf8.h"
#include "internal/toolapi/tool_output.h"

namespace velmar::tools::files {
namespace {

// Bounds the memory one line can take; the error text in Next repeats the value as a literal.
constexpr size_t kMaxLineBytes = 1 << 20;
constexpr size_t kReadBufferBytes = 64 << 10;
// Held back from the output budget for the footer's own worst case and the result's framing.
constexpr size_t kBudgetReserve = 129;
constexpr int64_t kLinesBetweenContextChecks = 4096;

// Reads a file one "\n"-terminated line at a time through a fixed buffer.
class LineReader {
 public:
  // Keeps a reference to path and borrows fd, so both must outlive the reader.
  LineReader(int fd, const std::string& path) : fd_(fd), path_(path), buffer_(kReadBufferBytes) {}

  // The next line without its "\n" into line; false at the end of the file.
  base::Result<bool> Next(std::string& line) {
    // A line may span several buffers: its bytes collect in line across refills until a "\n" is
    // found.
    line.clear();
    for (;;) {
      if (pos_ == len_) {
        if (eof_) {
          // A last line without "\n" is handed out once, then pending_ is cleared so that the next
          // call reports the end. "a\nb" gives two lines, "a\n" only one.
          const bool unterminated = pending_;
          pending_ = false;
          number_ += unterminated;
          return unterminated;
        }
        VELMAR_TRY(Fill());
        continue;
      }
      pending_ = true;
      const char* start = buffer_.data() + pos_;
      const char* newline = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const size_t n = newline ? size_t(newline - start) : len_ - pos_;
      // Tested before appending, so line never grows past the limit; number_ counts finished
      // lines, hence the + 1 for the current one.
      if (line.size() + n > kMaxLineBytes) {
        return base::Fail("读取 " + path_ + " 失败：第 " + std::to_string(number_ + 1) + " 行超过 1048576 字节");
      }
      line.append(start, n);
      pos_ += n;
      if (newline) {
        ++pos_;
        ++number_;
        pending_ = false;
        return true;
      }
    }
  }

 private:
  base::Status Fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      // A signal interrupted the read before any data arrived; it is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::Fail(base::OSError("read", path_, errno));
      pos_ = 0;
      len_ = size_t(n);
      eof_ = n == 0;
      return base::Ok();
    }
  }

  int fd_;
  const std::string& path_;
  std::vector<char> buffer_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  bool pending_ = false;  // bytes of an unterminated line were read
  int64_t number_ = 0;    // lines completed so far
};

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string renderNumberedLine(int64_t number, std::string_view line) {
  while (line.ends_with('\r')) line.remove_suffix(1);
  // Large enough for the longest int64_t of 20 characters, the TAB and the closing zero. Number 7
  // gives five spaces, "7" and the TAB.
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%6lld\t", static_cast<long long>(number));
  return std::string(prefix).append(line);
}

std::string renderReadRangeFooter(int64_t start, int64_t last, int64_t end, int64_t total, int64_t limit,
                                  bool truncated) {
  last = std::max(last, start);
  const auto n = [](int64_t v) { return std::to_string(v); };
  if (truncated) {
    return "\n[输出已截断，已显示第 " + n(start) + "-" + n(last) + " 行；原请求第 " + n(start) + "-" + n(end) +
           " 行，共 " + n(total) + " 行。继续读取请设置 offset=" + n(last + 1) + ", limit=" + n(limit) + "]";
  }
  return "\n[显示第 " + n(start) + "-" + n(last) + " 行，共 " + n(total) + " 行]";
}

base::Result<std::string> readFileLineRange(const base::Context& ctx, const std::string& path, int64_t offset,
                                            int64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::OSError("open", path, errno));
  FileCloser closer(fd);
  LineReader reader(fd, path);

  const int64_t start = offset >= 1 ? offset : 1;
  if (limit <= 0) limit = kDefaultReadLimit;
  int64_t end = limit > std::numeric_limits<int64_t>::max() - start ? std::numeric_limits<int64_t>::max()
                                                                     : start + limit - 1;
  std::string text;
  // One before start means that nothing has been shown yet.
  int64_t last = start - 1;
  int64_t total = 0;
  bool truncated = false;
  std::string line;
  for (;;) {
    VELMAR_ASSIGN_OR_RETURN(const bool more, reader.Next(line));
    if (!more) break;
    const int64_t i = ++total;
    if (i % kLinesBetweenContextChecks == 0) {
      if (auto err = ctx.Err()) return base::Fail(*err);
    }
    // Unwanted lines are still read, for the sake of the total.
    if (i < start || i > end || truncated) continue;
    const std::string numbered = renderNumberedLine(i, line);
    // The longer, truncated form of the footer is assumed. The real total is not known yet, so i
    // stands in for it and kBudgetReserve covers the difference.
    const size_t estimate = renderReadRangeFooter(start, i, end, i, limit, true).size();
    const size_t separator = text.empty() ? 0 : 1;
    const bool fits =
        estimate + separator + text.size() + numbered.size() + kBudgetReserve <= toolapi::kMaxToolOutputBytes;
    if (fits) {
      if (!text.empty()) text += '\n';
      text += numbered;
      last = i;
    } else if (text.empty()) {
      // A first line too long on its own: as much of it as fits, then the footer offers the next.
      const size_t budget = toolapi::kMaxToolOutputBytes - kBudgetReserve;
      const size_t room = budget > estimate ? budget - estimate : 0;
      text.append(numbered, 0, base::utf8::CharacterBoundary(numbered, room));
      last = i;
      truncated = true;
    } else {
      // Stays set, so a shorter line further on cannot slip in and leave a gap in the range.
      truncated = true;
    }
  }
  // Also catches an empty file, where start is at least 1 and total is 0.
  if (total < start) {
    return base::Fail("起始行号 " + std::to_string(start) + " 超出总行数 " + std::to_string(total));
  }
  end = std::min(end, total);
  const bool cut = last < end || truncated;
  if (start > 1 || total > last || cut) text += renderReadRangeFooter(start, last, end, total, limit, cut);
  return text;
}

}  // namespace velmar::tools::files
