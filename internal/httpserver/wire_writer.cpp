/*
 * Turns what a handler sets and writes into the bytes of one HTTP/1.x response and hands them to a
 * sink. The body is held back at first: a short one leaves together with its header when Finish
 * runs, while a Flush or a body past max_buffered starts a stream, whose framing is chosen at that
 * moment and kept to the end. Commit fixes the status and the declared length before any of this.
 * The first failed send is remembered and stops further output, and Finish tells the caller
 * whether the connection can carry another request.
 */
#include "internal/httpserver/wire_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace velmar::httpserver {
namespace {

// Accepts the token characters of HTTP. HeaderBlock drops a field whose name fails, so a colon,
// space or line break in a name cannot break up the header.
bool ValidFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Line breaks inside a value would let it forge further fields; they become spaces.
void AppendValue(std::string& out, std::string_view value) {
  for (char c : value) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

void AppendDecimal(std::string& out, uint64_t value) {
  // Twenty digits hold the largest uint64_t, 18446744073709551615, so the conversion cannot run
  // out of room.
  char digits[20];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<size_t>(end - digits));
}

std::optional<uint64_t> ParseLength(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number that fits: " 42 " gives 42 after trimming, while "42x", "-1"
  // and an overflowing value give nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// The view points into a buffer of the calling thread, which a later call on that thread may
// overwrite; use or copy it at once.
std::string_view HTTPDate(const base::Clock& clock) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Made once a second per thread: gmtime_r takes the C library's process-wide time zone lock,
  // which every response would otherwise queue on.
  thread_local std::time_t made_at = -1;
  thread_local char text[40];
  thread_local size_t length = 0;
  const auto now = static_cast<std::time_t>(clock.Now().Unix());
  if (now != made_at) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    const int n = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                                tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                                tm.tm_sec);
    // snprintf returns the length it wanted, which can exceed the buffer, so it is capped at what
    // was really stored.
    length = n > 0 ? std::min(static_cast<size_t>(n), sizeof text - 1) : 0;
    made_at = now;
  }
  return std::string_view(text, length);
}

WireResponseWriter::WireResponseWriter(WireOptions options, WireSink sink, WireHijacker hijacker,
                                       WireBuffers buffers)
    : options_(options),
      sink_(std::move(sink)),
      hijacker_(std::move(hijacker)),
      headers_(std::move(buffers.headers)),
      pending_(std::move(buffers.body)),
      block_(std::move(buffers.block)) {
  headers_.Clear();
  pending_.clear();
  block_.clear();
}

// A buffer that grew past kKeptBufferBytes is left behind, so one large response does not pin its
// memory for later ones. The headers are moved out, so this is the writer's last use.
WireBuffers WireResponseWriter::TakeBuffers() {
  const auto kept = [](std::string& s) {
    std::string out;
    if (s.capacity() <= kKeptBufferBytes) out.swap(s);
    out.clear();
    return out;
  };
  headers_.Clear();
  return WireBuffers{std::move(headers_), kept(pending_), kept(block_)};
}

void WireResponseWriter::WriteHeader(int status) {
  if (hijacked_ || status_ != 0) return;
  if (status < 100 || status > 999) status = 500;
  // An informational status leaves status_ at 0, so the final one can still be set: 103 and then
  // 404 gives 404. After that the first status stands.
  if (status < 200) return;
  status_ = status;
}

void WireResponseWriter::Commit() {
  if (committed_) return;
  committed_ = true;
  if (status_ == 0) status_ = 200;
  keep_alive_ = options_.keep_alive && !close_after_ && !HeaderHasToken(headers_, "Connection", "close");
  if (headers_.Has("Content-Length")) {
    declared_length_ = ParseLength(headers_.Get("Content-Length"));
    // An unreadable length is removed, and the body is then framed as if none had been declared.
    if (!declared_length_) headers_.Del("Content-Length");
  }
}

base::Status WireResponseWriter::Write(std::string_view data) {
  if (hijacked_) return base::Fail(kErrHijacked);
  if (failed_) return base::Fail(*failed_);
  Commit();
  if (!BodyAllowed(status_)) return base::Fail(kErrBodyNotAllowed);
  if (data.empty()) return base::Ok();
  // The whole piece is refused before anything is counted: with 10 declared and 8 written, 3 more
  // bytes fail and written_ stays 8.
  if (declared_length_ && written_ + data.size() > *declared_length_) {
    return base::Fail("http: wrote more than the declared Content-Length");
  }
  written_ += data.size();
  // A HEAD response drops the bytes but has counted them, so that Finish can still state their
  // length.
  if (options_.head) return base::Ok();
  pending_.append(data);
  if (header_sent_) {
    if (pending_.size() >= options_.chunk_size) SendPending(false);
  } else if (pending_.size() > options_.max_buffered) {
    StartStream();
  }
  if (failed_) return base::Fail(*failed_);
  return base::Ok();
}

void WireResponseWriter::Flush() {
  if (hijacked_ || failed_) return;
  Commit();
  if (!header_sent_) {
    StartStream();
  } else {
    SendPending(false);
  }
}

base::Result<Conn> WireResponseWriter::Hijack() {
  if (hijacked_) return base::Fail(kErrHijacked);
  if (!hijacker_) return base::Fail(kErrHijackUnsupported);
  if (header_sent_ || status_ != 0 || written_ > 0) {
    return base::Fail("http: the response has already started; the connection cannot be hijacked");
  }
  auto conn = hijacker_();
  // Set only on success, so after a failed takeover the handler can still answer normally.
  if (conn) hijacked_ = true;
  return conn;
}

bool WireResponseWriter::Finish() {
  if (hijacked_ || failed_) return false;
  Commit();
  if (!header_sent_) {
    std::optional<uint64_t> length;
    if (options_.head) {
      if (declared_length_) {
        length = declared_length_;
      } else if (written_ > 0) {
        length = written_;
      }
    } else if (BodyAllowed(status_)) {
      // The body is complete in pending_ here, so its length is known without a declaration.
      length = declared_length_.value_or(pending_.size());
      // A body shorter than declared leaves the client waiting for bytes that never come: close.
      if (written_ < *length) keep_alive_ = false;
    }
    std::string& out = HeaderBlock(length, false, pending_.size());
    out += pending_;
    pending_.clear();
    header_sent_ = true;
    Send(out);
  } else {
    switch (framing_) {
      case Framing::kChunked:
        SendPending(true);
        break;
      case Framing::kLength:
        SendPending(false);
        // With 100 bytes declared and 60 sent, the client would take the next response for the
        // missing 40, so the connection must close.
        if (written_ < *declared_length_) keep_alive_ = false;
        break;
      case Framing::kUntilClose:
        SendPending(false);
        keep_alive_ = false;
        break;
      case Framing::kNone:
        break;
    }
  }
  return keep_alive_ && !failed_;
}

void WireResponseWriter::CloseAfterResponse() {
  // Both flags are needed: Commit computes keep_alive_ afresh and reads close_after_, while after
  // Commit only keep_alive_ counts.
  close_after_ = true;
  keep_alive_ = false;
}

// Possible only while nothing has been sent. Clearing committed_ makes Commit judge the new
// headers; close_after_ is kept on purpose of the rule that a requested close outlives the reset.
bool WireResponseWriter::Reset() {
  if (header_sent_ || hijacked_) return false;
  headers_.Clear();
  status_ = 0;
  committed_ = false;
  declared_length_.reset();
  written_ = 0;
  pending_.clear();
  return true;
}

// Returns block_ itself, so the text lasts until the next call and callers may append the body to
// it.
std::string& WireResponseWriter::HeaderBlock(std::optional<uint64_t> content_length, bool chunked, size_t body_room) {
  // Room for the fields as they are and the lines this writer adds, so that the block is built in
  // one allocation at most.
  size_t room = 160 + body_room;
  for (const auto& [name, value] : headers_.Fields()) room += name.size() + value.size() + 4;
  std::string& out = block_;
  out.clear();
  out.reserve(room);
  out += "HTTP/1.1 ";
  AppendDecimal(out, static_cast<uint64_t>(status_));
  out += ' ';
  std::string_view reason = StatusText(status_);
  if (reason.empty()) {
    out += "status code ";
    AppendDecimal(out, static_cast<uint64_t>(status_));
  } else {
    out += reason;
  }
  out += "\r\n";
  bool has_date = false;
  for (const auto& [name, value] : headers_.Fields()) {
    if (!ValidFieldName(name)) continue;
    // Framing and connection fields are this writer's to decide.
    if (name == "Content-Length" || name == "Transfer-Encoding" || name == "Connection") continue;
    if (name == "Date") has_date = true;
    out += name;
    out += ": ";
    AppendValue(out, value);
    out += "\r\n";
  }
  if (!has_date) {
    out += "Date: ";
    out += HTTPDate(*options_.clock);
    out += "\r\n";
  }
  if (content_length) {
    out += "Content-Length: ";
    AppendDecimal(out, *content_length);
    out += "\r\n";
  }
  if (chunked) out += "Transfer-Encoding: chunked\r\n";
  // A handler may ask for "keep-alive" to be said (event streams do, for the proxies between);
  // whether the connection stays open is still the writer's to decide.
  if (!keep_alive_) {
    out += "Connection: close\r\n";
  } else if (options_.version < 11 || HeaderHasToken(headers_, "Connection", "keep-alive")) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  return out;
}

void WireResponseWriter::StartStream() {
  if (options_.head || !BodyAllowed(status_)) {
    framing_ = Framing::kNone;
    header_sent_ = true;
    Send(HeaderBlock(options_.head ? declared_length_ : std::nullopt, false));
    return;
  }
  // A declared length wins over chunks. HTTP/1.0 knows no chunks, so without a length only closing
  // can mark the end of the body.
  if (declared_length_) {
    framing_ = Framing::kLength;
  } else if (options_.version >= 11) {
    framing_ = Framing::kChunked;
  } else {
    framing_ = Framing::kUntilClose;
    keep_alive_ = false;
  }
  std::string& header = HeaderBlock(framing_ == Framing::kLength ? declared_length_ : std::nullopt,
                                   framing_ == Framing::kChunked, pending_.size() + 24);
  header_sent_ = true;
  // An empty chunk would mean the end of the body, so without data the header goes alone.
  if (pending_.empty()) {
    Send(header);
    return;
  }
  // Header and first data in one send: fewer packets for the common short event.
  if (framing_ == Framing::kChunked) {
    // Sixteen hex digits, CRLF and the final NUL take 19 bytes. For 26 bytes of data the line is
    // "1a".
    char size[20];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", pending_.size());
    header.append(size, static_cast<size_t>(n));
    header += pending_;
    header += "\r\n";
  } else {
    header += pending_;
  }
  pending_.clear();
  Send(header);
}

void WireResponseWriter::SendPending(bool last) {
  std::string out;
  if (!pending_.empty()) {
    if (framing_ == Framing::kChunked) {
      char size[20];
      int n = std::snprintf(size, sizeof size, "%zx\r\n", pending_.size());
      // The 7 extra bytes are the CRLF after the data and the five of the closing "0\r\n\r\n".
      out.reserve(pending_.size() + static_cast<size_t>(n) + 7);
      out.append(size, static_cast<size_t>(n));
      out += pending_;
      out += "\r\n";
    } else {
      out.swap(pending_);
    }
    pending_.clear();
  }
  if (last && framing_ == Framing::kChunked) out += "0\r\n\r\n";
  if (!out.empty()) Send(out);
}

void WireResponseWriter::Send(std::string_view bytes) {
  if (failed_) return;
  auto st = sink_(bytes);
  if (!st) failed_ = st.error();
}

}  // namespace velmar::httpserver
