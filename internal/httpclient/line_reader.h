// Reader and LineReader: pulling bytes and lines out of a response body as they arrive.
//
// LineReader splits its source at CR, LF or CRLF (a CRLF split across two reads is one line end),
// or with LineEnds::kLineFeed at LF alone (a CR is then part of the line), and hands out each
// line without its terminator, as soon as the terminator has arrived; a last
// line without one is handed out at the end of the input. Its buffer starts at `initial_buffer`
// bytes, grows on demand and returns to that size once a long line has been handed out (a reader
// that once met a large line does not keep its memory); a line longer than `max_line` bytes fails with kErrLineTooLong, and the
// reader then keeps failing with that error. Errors of the source are passed on unchanged, and
// repeated on later calls.
//
// Ownership: the reader borrows its source, which must outlive it. A returned line points into the
// reader's buffer and stays valid until the next call.
// Thread-safety: one thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::httpclient {

class Reader {
 public:
  virtual ~Reader() = default;
  // Copies up to n bytes into buf and returns how many; 0 only at the end of the input. Blocks until
  // at least one byte, the end or an error.
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
};

// "line too long"; kPayloadTooLarge
extern const base::Error kErrLineTooLong;

enum class LineEnds { kAny, kLineFeed };

class LineReader {
 public:
  static constexpr size_t kDefaultInitialBuffer = size_t{64} << 10;
  static constexpr size_t kDefaultMaxLine = size_t{1} << 20;

  explicit LineReader(Reader& source, size_t initial_buffer = kDefaultInitialBuffer,
                      size_t max_line = kDefaultMaxLine, LineEnds ends = LineEnds::kAny);

  // The next line, or nullopt at the end of the input.
  base::Result<std::optional<std::string_view>> Next();

 private:
  Reader& source_;
  size_t initial_buffer_;
  size_t max_line_;
  LineEnds ends_;
  std::string buf_;
  size_t start_ = 0;      // first byte of the line being assembled
  size_t end_ = 0;        // end of the bytes read so far
  size_t scan_ = 0;       // bytes before this offset hold no terminator
  bool skip_lf_ = false;  // the last line ended with a CR: a LF right after belongs to it
  bool eof_ = false;
  std::optional<base::Error> err_;
};

}  // namespace velmar::httpclient
