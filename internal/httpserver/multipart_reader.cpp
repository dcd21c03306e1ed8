/*
 * Splits a multipart body into parts while holding only a window of it in a buffer. Fill appends
 * pieces from the source, ContentEnd decides how much of the window is surely content, and
 * NextPart and ReadPart both advance pos_ by that answer. ReadPart stops in front of a delimiter
 * and leaves it in the buffer, and NextPart steps over it and parses the header that follows.
 * ReadForm drives the two in turn, sharing one memory budget among all files and moving a file to
 * disk when it would exceed what is left. A failure inside the reader is stored, and later calls
 * return it.
 */
#include "internal/httpserver/multipart_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "internal/base/os_error.h"
#include "internal/base/text.h"

namespace velmar::httpserver {

const base::Error kErrNotMultipart =
    base::Error::Sentinel("request Content-Type isn't multipart/form-data", base::ErrorKind::kInvalidArgument);
const base::Error kErrMalformedMultipart =
    base::Error::Sentinel("multipart: malformed form", base::ErrorKind::kInvalidArgument);
const base::Error kErrFormTooLarge =
    base::Error::Sentinel("multipart: message too large", base::ErrorKind::kPayloadTooLarge);

namespace {

// How much of the body one read asks for.
constexpr size_t kPiece = size_t{64} << 10;
// White space allowed between a boundary and its line end; beyond, the line is content.
constexpr size_t kMaxBoundaryPadding = 256;
// RFC 2046 boundaries are 1 to 70 characters.
constexpr size_t kMaxBoundary = 70;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A header value of the form `type; key=value; key="quoted \"value\""`: the lower-cased type and
// the parameters by lower-cased key; in a quoted value a backslash escapes only `"` and `\`, any
// other is kept. Nullopt when it does not parse.
struct ParameterizedValue {
  std::string type;
  std::map<std::string, std::string, std::less<>> params;
};

std::optional<ParameterizedValue> ParseParameterized(std::string_view value) {
  ParameterizedValue out;
  const size_t semi = value.find(';');
  out.type = LowerAscii(TrimSpaces(value.substr(0, semi)));
  if (out.type.empty()) return std::nullopt;
  // Without a semicolon, find gives npos: the whole value was taken as the type above, and there
  // are no parameters to parse.
  std::string_view rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
  for (;;) {
    rest = TrimSpaces(rest);
    while (!rest.empty() && rest.front() == ';') rest = TrimSpaces(rest.substr(1));
    if (rest.empty()) return out;
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string key = LowerAscii(TrimSpaces(rest.substr(0, eq)));
    // The search for '=' may run past a parameter that has none: in "form-data; name; x=1" the key
    // comes out as "name; x", and its ';' gets the value refused.
    if (key.empty() || key.find_first_of(" \t;\"") != std::string::npos) return std::nullopt;
    rest = TrimSpaces(rest.substr(eq + 1));
    std::string param;
    if (!rest.empty() && rest.front() == '"') {
      size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        // Only `\"` and `\\` are escapes: browsers send a file's name as it is, and a Windows
        // path's backslashes must not vanish from it.
        if (rest[i] == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) ++i;
        param += rest[i];
      }
      // The loop stops either on the closing quote or at the end of the text; only the first
      // leaves i inside rest.
      if (i >= rest.size()) return std::nullopt;  // no closing quote
      rest.remove_prefix(i + 1);
      rest = TrimSpaces(rest);
      if (!rest.empty() && rest.front() != ';') return std::nullopt;
    } else {
      const size_t end = rest.find(';');
      param = std::string(TrimSpaces(rest.substr(0, end)));
      // An unquoted value must not be empty or hold white space or a quote; a quoted one may, so
      // name="" parses and name= does not.
      if (param.empty() || param.find_first_of(" \t\"") != std::string::npos) return std::nullopt;
      // The ';' stays at the front of rest, as it does after a quoted value, and the top of the
      // loop skips it.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // A repeated key makes the value ambiguous.
    if (!out.params.emplace(key, std::move(param)).second) return std::nullopt;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An RFC 5987 extended value, "utf-8'lang'percent%20encoded"; nullopt for another charset or a
// malformed one.
std::optional<std::string> DecodeExtendedValue(std::string_view value) {
  const size_t q1 = value.find('\'');
  if (q1 == std::string_view::npos) return std::nullopt;
  // The language between the two quotes is skipped without a check.
  const size_t q2 = value.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return std::nullopt;
  const std::string charset = LowerAscii(value.substr(0, q1));
  if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
  std::string out;
  for (size_t i = q2 + 1; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // A cut-off escape counts as a bad digit instead of reading past the end. "%41" gives 4 and 1,
    // so the byte 65, 'A'; "%4" at the end gives -1 for the second digit and fails the whole
    // value.
    const int hi = i + 1 < value.size() ? HexDigit(value[i + 1]) : -1;
    const int lo = i + 2 < value.size() ? HexDigit(value[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// One write may take fewer bytes than it was given, so the loop drops what was taken and goes on
// with the rest. A signal that interrupts the call before anything is written only causes another
// try.
base::Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::OSError("write", "multipart spill file", errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

// An unnamed file in dir, mode 0600: it goes away when closed, even when the program dies first.
// Where the file system has no unnamed files, a named one is made and its name removed at once.
base::Result<int> OpenSpillFile(const std::filesystem::path& dir_or_empty) {
  std::error_code ec;
  const std::filesystem::path dir = dir_or_empty.empty() ? std::filesystem::temp_directory_path(ec) : dir_or_empty;
  if (ec) return base::Fail(base::OSError("open", "temporary folder", ec.value()));
  // O_TMPFILE takes the folder, not a file name, as its path.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Only errors that can mean unnamed files are unsupported lead to the named fallback; others,
  // such as a missing folder or a lack of permission, are reported as they are.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return base::Fail(base::OSError("open", dir.string(), errno));
  }
  std::string name = (dir / ".velmar-upload-XXXXXX").string();
  // mkostemp overwrites the X's in place, so name holds the real path for the unlink below.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return base::Fail(base::OSError("open", name, errno));
  ::unlink(name.c_str());
  return fd;
}

}  // namespace

// ---- MultipartPart ----

MultipartPart::MultipartPart(Header header) : header_(std::move(header)) {
  auto disposition = ParseParameterized(header_.Get("Content-Disposition"));
  // A part with no usable form-data disposition keeps both names empty, which makes ReadForm skip
  // it.
  if (!disposition || disposition->type != "form-data") return;
  if (auto it = disposition->params.find("name"); it != disposition->params.end()) form_name_ = it->second;
  if (auto it = disposition->params.find("filename*"); it != disposition->params.end()) {
    // When the extended name does not decode, the plain "filename" below is used instead.
    if (auto decoded = DecodeExtendedValue(it->second)) {
      file_name_ = std::move(*decoded);
      return;
    }
  }
  if (auto it = disposition->params.find("filename"); it != disposition->params.end()) file_name_ = it->second;
}

// ---- FormFile ----

FormFile::FormFile(std::string file_name, Header header)
    : file_name_(std::move(file_name)), header_(std::move(header)) {}

// The source's descriptor is set to -1 so that exactly one object closes it; a second close could
// hit an unrelated file that had been given the same number.
FormFile::FormFile(FormFile&& other) noexcept
    : file_name_(std::move(other.file_name_)),
      header_(std::move(other.header_)),
      size_(other.size_),
      memory_(std::move(other.memory_)),
      spill_fd_(std::exchange(other.spill_fd_, -1)) {}

FormFile& FormFile::operator=(FormFile&& other) noexcept {
  if (this != &other) {
    // The file held so far has to be closed before its descriptor is overwritten, or it would stay
    // open.
    if (spill_fd_ >= 0) ::close(spill_fd_);
    file_name_ = std::move(other.file_name_);
    header_ = std::move(other.header_);
    size_ = other.size_;
    memory_ = std::move(other.memory_);
    spill_fd_ = std::exchange(other.spill_fd_, -1);
  }
  return *this;
}

FormFile::~FormFile() {
  if (spill_fd_ >= 0) ::close(spill_fd_);
}

base::Result<std::string> FormFile::Read(uint64_t max_bytes) const {
  // Capping by the file's size first keeps a huge max_bytes from turning into a huge allocation.
  const uint64_t want = std::min(max_bytes, size_);
  if (InMemory()) return memory_.substr(0, static_cast<size_t>(want));
  std::string out(static_cast<size_t>(want), '\0');
  size_t done = 0;
  while (done < out.size()) {
    // pread takes its own offset, so each Read starts at byte 0 although writing left the file
    // position at the end, and the position is not changed for later calls.
    const ssize_t n = ::pread(spill_fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::OSError("read", "multipart spill file", errno));
    if (n == 0) break;  // cannot happen while the file is ours; a short read is what there is
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

// ---- MultipartForm ----

std::string MultipartForm::Value(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() || it->second.empty() ? std::string() : it->second.front();
}

const FormFile* MultipartForm::File(std::string_view name) const {
  auto it = files_.find(name);
  return it == files_.end() || it->second.empty() ? nullptr : &it->second.front();
}

// ---- MultipartReader ----

base::Result<MultipartReader> MultipartReader::ForRequest(Request& req) {
  auto type = ParseParameterized(req.Headers().Get("Content-Type"));
  if (!type || type->type != "multipart/form-data") return base::Fail(kErrNotMultipart);
  auto boundary = type->params.find("boundary");
  if (boundary == type->params.end() || boundary->second.empty() || boundary->second.size() > kMaxBoundary) {
    return base::Fail(kErrNotMultipart);
  }
  // The lambda keeps a reference to req, so the request must stay in place for as long as the
  // reader is used.
  return MultipartReader(boundary->second, [&req](std::span<char> into) { return req.ReadBodyPiece(into); });
}

// The body is read as if it began with a line end, so that a boundary line at its very start is
// found like every later one, and a preamble before it is the content of no part.
MultipartReader::MultipartReader(std::string boundary, PieceSource source)
    : delimiter_("\r\n--" + boundary), source_(std::move(source)), buffer_("\r\n") {}

// Stores the error for later calls and drops the buffered bytes. ReadForm also sends its own limit
// and spill file errors through here, so the reader cannot be resumed after them.
std::unexpected<base::Error> MultipartReader::Fail(const base::Error& err) {
  state_ = State::kFailed;
  error_ = err;
  in_part_ = false;
  buffer_.clear();
  pos_ = 0;
  return base::Fail(err);
}

std::unexpected<base::Error> MultipartReader::Malformed(std::string_view why) {
  return Fail(base::Error::WrapWithText(kErrMalformedMultipart.Text() + ": " + std::string(why), kErrMalformedMultipart));
}

// Appends one piece to the buffer. It may move the unread bytes to the front, so positions and
// views taken from buffer_ before the call no longer hold afterwards; pos_ is adjusted here.
base::Status MultipartReader::Fill() {
  // Waiting until about half the buffer is consumed keeps the copying in proportion to the bytes
  // dropped, instead of moving the remainder on every read.
  if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  const size_t had = buffer_.size();
  buffer_.resize(had + kPiece);
  auto n = source_(std::span<char>(buffer_.data() + had, kPiece));
  if (!n) {
    buffer_.resize(had);
    return Fail(n.error());
  }
  // The buffer grew by a full piece to give the source room; it is cut back to what really
  // arrived.
  buffer_.resize(had + *n);
  if (*n == 0) source_ended_ = true;
  return base::Ok();
}

// Looks for the delimiter from pos_ on and judges each hit by the bytes behind it. With the
// boundary "x", the text "abc\r\n--xy" has a hit at 3, but the 'y' makes it plain content and the
// search goes on. A position without *delimiter set only means that the bytes before it are
// content; nullopt asks the caller for another Fill.
std::optional<size_t> MultipartReader::ContentEnd(bool* delimiter) const {
  *delimiter = false;
  const std::string_view buf(buffer_);
  for (size_t at = buf.find(delimiter_, pos_); at != std::string_view::npos; at = buf.find(delimiter_, at + 1)) {
    size_t i = at + delimiter_.size();
    // Whether the delimiter ends a part depends on what follows it; until that has come the
    // content is known only up to the delimiter.
    if (i + 2 <= buf.size() && buf.substr(i, 2) == "--") {
      *delimiter = true;
      return at;
    }
    while (i < buf.size() && IsSpace(buf[i]) && i - at - delimiter_.size() <= kMaxBoundaryPadding) ++i;
    if (i - at - delimiter_.size() > kMaxBoundaryPadding) continue;
    // The buffer ends before the hit can be judged: nothing follows yet, or only a lone '\r' or
    // '-'. Once the source has ended nothing more can settle it, so it counts as content.
    if (i >= buf.size() || (buf[i] == '\r' && i + 1 >= buf.size()) || (buf[i] == '-' && i + 1 >= buf.size())) {
      if (source_ended_) continue;
      return at > pos_ ? std::optional<size_t>(at) : std::nullopt;
    }
    // Reading buf[i + 1] stays in bounds because a '\r' in the last place was handled just above.
    if (buf[i] == '\n' || (buf[i] == '\r' && buf[i + 1] == '\n')) {
      *delimiter = true;
      return at;
    }
  }
  // A delimiter may begin in the last bytes; they wait for the next read.
  if (source_ended_) return buf.size() > pos_ ? std::optional<size_t>(buf.size()) : std::nullopt;
  // At most all but one byte of a delimiter can sit unnoticed at the end. With a 5-byte delimiter
  // and 100 unread bytes, the first 96 are surely content and the last 4 are held back.
  const size_t keep = delimiter_.size() - 1;
  if (buf.size() <= pos_ + keep) return std::nullopt;
  return buf.size() - keep;
}

base::Result<size_t> MultipartReader::ReadPart(std::span<char> into) {
  if (state_ == State::kFailed) return base::Fail(*error_);
  if (!in_part_ || at_delimiter_ || into.empty()) return 0;
  for (;;) {
    bool delimiter = false;
    // Content in front of a delimiter is handed out first, even when the delimiter is already
    // confirmed. A later call then finds the end at pos_ itself and reports the part's end.
    if (std::optional<size_t> end = ContentEnd(&delimiter); end && *end > pos_) {
      const size_t n = std::min(into.size(), *end - pos_);
      std::copy_n(buffer_.data() + pos_, n, into.data());
      pos_ += n;
      return n;
    } else if (delimiter) {
      // pos_ stays on the delimiter's first byte, which is where NextPart expects it.
      at_delimiter_ = true;
      return 0;
    }
    // Neither content nor a delimiter is left here, so with the source at its end another read
    // could not help.
    if (source_ended_) return Malformed("the body ended inside a part");
    VELMAR_TRY(Fill());
  }
}

base::Result<std::optional<MultipartPart>> MultipartReader::NextPart() {
  if (state_ == State::kFailed) return base::Fail(*error_);
  if (state_ == State::kDone) return std::nullopt;
  // What is left of the current part (or the preamble) is dropped.
  while (!at_delimiter_) {
    bool delimiter = false;
    if (std::optional<size_t> end = ContentEnd(&delimiter); end && *end > pos_) {
      // Dropped bytes are only stepped over; Fill reclaims their room, so skipping a large part
      // does not make the buffer grow with it.
      pos_ = *end;
      continue;
    } else if (delimiter) {
      break;
    }
    // Outside a part, only the preamble can be in progress here, hence the other message.
    if (source_ended_) return Malformed(in_part_ ? "the body ended inside a part" : "no boundary line in the body");
    VELMAR_TRY(Fill());
  }
  // ContentEnd confirmed the delimiter and what follows it, so the buffer holds all of it.
  pos_ += delimiter_.size();
  at_delimiter_ = false;
  in_part_ = false;
  // The closing boundary ends the form at once: buffered bytes behind it are dropped and no more
  // is pulled from the source.
  if (buffer_.compare(pos_, 2, "--") == 0) {
    state_ = State::kDone;
    buffer_.clear();
    pos_ = 0;
    return std::nullopt;
  }
  while (IsSpace(buffer_[pos_])) ++pos_;
  // After the padding ContentEnd has seen either CRLF or a bare LF, so the '\r' is optional and
  // the '\n' is certain.
  if (buffer_[pos_] == '\r') ++pos_;
  ++pos_;  // '\n'
  Header header;
  VELMAR_TRY(ReadPartHeader(&header));
  in_part_ = true;
  return MultipartPart(std::move(header));
}

base::Status MultipartReader::ReadPartHeader(Header* header) {
  // Counts the bytes of finished lines, line ends included, over the whole header; pos_ cannot
  // serve for this because Fill may reset it.
  size_t used = 0;
  std::string last_name;
  for (;;) {
    const size_t nl = buffer_.find('\n', pos_);
    if (nl == std::string::npos) {
      // The unfinished line counts too, so a line that never ends cannot fill the buffer without
      // bound: 16000 bytes used and 400 pending make 16400, past the limit of 16384.
      if (used + (buffer_.size() - pos_) > kMaxPartHeaderBytes) return Malformed("a part's header is too long");
      if (source_ended_) return Malformed("the body ended inside a part's header");
      VELMAR_TRY(Fill());
      continue;
    }
    used += nl + 1 - pos_;
    if (used > kMaxPartHeaderBytes) return Malformed("a part's header is too long");
    // This view points into buffer_ and is valid only because no Fill happens until the line has
    // been dealt with.
    std::string_view line(buffer_.data() + pos_, nl - pos_);
    pos_ = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The empty line ends the header, and pos_ now stands on the first byte of content.
    if (line.empty()) return base::Ok();
    if (IsSpace(line.front())) {
      // A folded line continues the field before it.
      if (last_name.empty()) return Malformed("a part's header begins with a continuation line");
      // Header has no way to change a value in place, so all values of the name are taken out, the
      // last one is extended and they are added again in the same order. "a=1;" followed by " b=2"
      // becomes "a=1; b=2". The list is not empty, since last_name is set only when its field is
      // added.
      std::vector<std::string> values = header->Values(last_name);
      values.back() += " ";
      values.back() += TrimSpaces(line);
      header->Del(last_name);
      for (auto& v : values) header->Add(last_name, std::move(v));
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return Malformed("a part's header line has no field name");
    const std::string_view name = line.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos) return Malformed("a part's header field name holds space");
    // A copy is needed because a continuation line may come after a Fill that moves the buffer.
    last_name = std::string(name);
    header->Add(last_name, std::string(TrimSpaces(line.substr(colon + 1))));
  }
}

base::Result<MultipartForm> MultipartReader::ReadForm(const FormLimits& limits) {
  MultipartForm form;
  uint64_t memory_left = limits.max_memory;
  uint64_t text_left = limits.max_text;
  size_t parts = 0;
  std::string piece(kPiece, '\0');
  for (;;) {
    VELMAR_ASSIGN_OR_RETURN(std::optional<MultipartPart> part, NextPart());
    if (!part) return form;
    // Every part counts, also those skipped for want of a name: with a limit of 1000, the 1001st
    // fails the form.
    if (++parts > limits.max_parts) return Fail(kErrFormTooLarge);
    // The content needs no reading here; the next NextPart drops it.
    if (part->FormName().empty()) continue;
    if (part->FileName().empty()) {
      std::string value;
      for (;;) {
        VELMAR_ASSIGN_OR_RETURN(size_t n, ReadPart(piece));
        if (n == 0) break;
        // Checking before subtracting keeps the unsigned budget from wrapping around.
        if (n > text_left) return Fail(kErrFormTooLarge);
        text_left -= n;
        value.append(piece.data(), n);
      }
      form.values_[part->FormName()].push_back(std::move(value));
      continue;
    }
    FormFile file(part->FileName(), part->Headers());
    for (;;) {
      VELMAR_ASSIGN_OR_RETURN(size_t n, ReadPart(piece));
      if (n == 0) break;
      file.size_ += n;
      // size_ already includes the piece just read, which is not stored yet. With 100 bytes left
      // and 80 held, a piece of 40 makes 120: the 80 are written out first, then the piece follows
      // below, so the order is kept.
      if (file.InMemory() && file.size_ > memory_left) {
        auto fd = OpenSpillFile(limits.spill_dir);
        if (!fd) return Fail(fd.error());
        // From here on InMemory is false, so later pieces go straight to the file, and the
        // FormFile closes the descriptor on each early return.
        file.spill_fd_ = *fd;
        if (auto st = WriteAll(file.spill_fd_, file.memory_); !st) return Fail(st.error());
        // Swapping with an empty string gives the memory back; clear would usually keep the
        // capacity.
        std::string().swap(file.memory_);
      }
      if (file.InMemory()) {
        file.memory_.append(piece.data(), n);
      } else if (auto st = WriteAll(file.spill_fd_, std::string_view(piece.data(), n)); !st) {
        return Fail(st.error());
      }
    }
    // Only files that stayed in memory are charged. Of 32 MiB, a 20 MiB file leaves 12; a 15 MiB
    // file then spills and costs nothing, so a later one of 10 MiB still fits. The subtraction
    // cannot wrap, as a file larger than the remainder has already spilled.
    if (file.InMemory()) memory_left -= file.size_;
    form.files_[part->FormName()].push_back(std::move(file));
  }
}

}  // namespace velmar::httpserver
