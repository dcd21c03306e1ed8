/*
 * Splits a byte stream into lines, handed out as views into one buffer. Unread bytes lie in
 * [start_, end_), and scan_ marks how far they were already searched. Next searches first and only
 * then compacts, resizes and reads, so a returned view holds only until the following call.
 */
#include "internal/httpclient/line_reader.h"

#include <algorithm>
#include <cstring>

namespace velmar::httpclient {

const base::Error kErrLineTooLong = base::Error::Sentinel("line too long", base::ErrorKind::kPayloadTooLarge);

LineReader::LineReader(Reader& source, size_t initial_buffer, size_t max_line, LineEnds ends)
    : source_(source), initial_buffer_(std::max<size_t>(initial_buffer, 16)), max_line_(max_line), ends_(ends) {
  buf_.resize(initial_buffer_);
}

base::Result<std::optional<std::string_view>> LineReader::Next() {
  // Errors are sticky: the source is not read again after one.
  if (err_) return base::Fail(*err_);
  for (;;) {
    // Completes a CRLF split between reads: after "a\r" the line "a" went out at once, so a
    // leading "\n" now belongs to it.
    if (skip_lf_ && start_ < end_) {
      if (buf_[start_] == '\n') ++start_;
      skip_lf_ = false;
      scan_ = std::max(scan_, start_);
    }
    if (!skip_lf_ || start_ < end_ || eof_) {
      const char* base = buf_.data();
      const size_t from = std::max(scan_, start_);
      const char* lf = static_cast<const char*>(std::memchr(base + from, '\n', end_ - from));
      const size_t limit = lf != nullptr ? static_cast<size_t>(lf - base) : end_;
      // Searching only before the line feed makes any carriage return found the earlier
      // terminator.
      const char* cr = ends_ == LineEnds::kLineFeed
                           ? nullptr
                           : static_cast<const char*>(std::memchr(base + from, '\r', limit - from));
      const char* term = cr != nullptr ? cr : lf;
      if (term != nullptr) {
        const size_t pos = static_cast<size_t>(term - base);
        if (pos - start_ > max_line_) {
          err_ = kErrLineTooLong;
          return base::Fail(*err_);
        }
        std::string_view line(base + start_, pos - start_);
        if (*term == '\r') {
          if (pos + 1 < end_) {
            start_ = buf_[pos + 1] == '\n' ? pos + 2 : pos + 1;
          } else {
            start_ = pos + 1;
            skip_lf_ = true;
          }
        } else {
          start_ = pos + 1;
        }
        scan_ = start_;
        return std::optional<std::string_view>(line);
      }
      scan_ = end_;
      if (end_ - start_ > max_line_) {
        err_ = kErrLineTooLong;
        return base::Fail(*err_);
      }
      if (eof_) {
        // A last line without terminator still counts; the call after it returns nullopt.
        if (start_ < end_) {
          std::string_view line(base + start_, end_ - start_);
          start_ = scan_ = end_;
          return std::optional<std::string_view>(line);
        }
        return std::optional<std::string_view>();
      }
    }
    // Need more bytes: move the partial line to the front, grow when full, read.
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      scan_ -= start_;
      start_ = 0;
    }
    // Gives back the memory of an earlier long line.
    if (buf_.size() > initial_buffer_ && end_ < initial_buffer_) {
      buf_.resize(initial_buffer_);
      buf_.shrink_to_fit();
    }
    // The extra two bytes leave room for CRLF: with 16 bytes and a maximum of 20, the buffer grows
    // to 22, not 32.
    if (end_ == buf_.size()) buf_.resize(std::min(buf_.size() * 2, max_line_ + 2));
    if (end_ == buf_.size()) {
      err_ = kErrLineTooLong;
      return base::Fail(*err_);
    }
    auto n = source_.Read(buf_.data() + end_, buf_.size() - end_);
    if (!n) {
      err_ = n.error();
      return base::Fail(*err_);
    }
    if (*n == 0) {
      eof_ = true;
      skip_lf_ = false;
    }
    end_ += *n;
  }
}

}  // namespace velmar::httpclient
