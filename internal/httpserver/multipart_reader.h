// MultipartReader: a multipart/form-data body (RFC 7578) read part by part as it arrives.
//
// Uploads are the one kind of body that may be far larger than what a handler should hold, so the
// reader never needs the whole body: it pulls it in pieces (Request::ReadBodyPiece for a request)
// and keeps only a little more than one piece and one delimiter at a time. A handler either walks
// the parts itself (NextPart, then ReadPart until it gives 0) or has the whole form read at once
// (ReadForm), which keeps text fields and small files in memory and writes larger files to spill
// files that vanish with the form.
//
// What is accepted follows what browsers and curl send: a preamble before the first boundary line
// and an epilogue after the last are skipped, white space after a boundary is allowed, boundary
// and header lines may end in a bare LF (content ends at CRLF and the boundary, as RFC 2046 has
// it), a part's header is at most kMaxPartHeaderBytes. A body that ends before
// the closing boundary, or a part whose header is malformed, fails with kErrMalformedMultipart;
// the body's own read errors (kErrBodyTooLarge, a client that broke off or stalled) come through
// unchanged, so that a caller can tell an oversized upload from a broken one. After any error the
// reader gives that error again.
//
// Ownership: a reader borrows its source (for ForRequest, the request) and must not outlive it. A
// MultipartForm owns its spill files: they are unnamed files in the spill folder, mode 0600,
// removed by the system when the form is destroyed, and never left behind by a crash.
//
// Thread-safety: one thread at a time, like the request it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/httpserver/header.h"
#include "internal/httpserver/request.h"

namespace velmar::httpserver {

// "request Content-Type isn't multipart/form-data": the body is not a form with a usable boundary.
extern const base::Error kErrNotMultipart;
// "multipart: malformed form" (wrapped with what was wrong): a form that breaks off or does not
// parse.
extern const base::Error kErrMalformedMultipart;
// "multipart: message too large": ReadForm past its bounds of text or parts.
extern const base::Error kErrFormTooLarge;

// The longest header of one part.
inline constexpr size_t kMaxPartHeaderBytes = size_t{16} << 10;

// One part's header, as NextPart gives it.
class MultipartPart {
 public:
  explicit MultipartPart(Header header);

  const Header& Headers() const { return header_; }
  // The "name" of a "form-data" Content-Disposition; "" for a part of another disposition.
  const std::string& FormName() const { return form_name_; }
  // The file name the client gave ("filename", or the UTF-8 "filename*" that wins over it), as
  // sent: path elements and all. "" for a text field.
  const std::string& FileName() const { return file_name_; }

 private:
  Header header_;
  std::string form_name_;
  std::string file_name_;
};

// A file of a form read by ReadForm: in memory or in a spill file. Move-only.
class FormFile {
 public:
  FormFile(FormFile&& other) noexcept;
  FormFile& operator=(FormFile&& other) noexcept;
  FormFile(const FormFile&) = delete;
  FormFile& operator=(const FormFile&) = delete;
  ~FormFile();

  const std::string& FileName() const { return file_name_; }
  const Header& Headers() const { return header_; }
  uint64_t Size() const { return size_; }
  bool InMemory() const { return spill_fd_ < 0; }
  // The content from its start, at most max_bytes of it. Fails only when a spill file cannot be
  // read.
  base::Result<std::string> Read(uint64_t max_bytes) const;

 private:
  friend class MultipartReader;
  FormFile(std::string file_name, Header header);

  std::string file_name_;
  Header header_;
  uint64_t size_ = 0;
  std::string memory_;
  int spill_fd_ = -1;  // an unnamed file of the spill folder, or -1
};

// A whole form: its text fields and its files, each name with its values in the order sent.
class MultipartForm {
 public:
  // The first value of the text field name, or "" when there is none.
  std::string Value(std::string_view name) const;
  const std::map<std::string, std::vector<std::string>, std::less<>>& Values() const { return values_; }
  // The first file of the field name, or null when there is none.
  const FormFile* File(std::string_view name) const;
  const std::map<std::string, std::vector<FormFile>, std::less<>>& Files() const { return files_; }

 private:
  friend class MultipartReader;
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
  std::map<std::string, std::vector<FormFile>, std::less<>> files_;
};

struct FormLimits {
  // File bytes kept in memory over all files; a file that would pass it goes to a spill file whole.
  uint64_t max_memory = uint64_t{32} << 20;
  // Text field bytes over all fields; past it ReadForm fails with kErrFormTooLarge.
  uint64_t max_text = uint64_t{10} << 20;
  // Parts of the form; past it ReadForm fails with kErrFormTooLarge.
  size_t max_parts = 1000;
  // The folder of the spill files (it must exist). Empty: the system's temporary folder.
  std::filesystem::path spill_dir;
};

class MultipartReader {
 public:
  // The next piece of the body: the count written into `into`, 0 at the body's end.
  using PieceSource = std::function<base::Result<size_t>(std::span<char> into)>;

  // The body of req, whose Content-Type must be multipart/form-data with a boundary of 1 to 70
  // characters; otherwise kErrNotMultipart. Nothing of the body is read yet.
  static base::Result<MultipartReader> ForRequest(Request& req);
  // A form delimited by boundary, read from source.
  MultipartReader(std::string boundary, PieceSource source);

  // Drops what is left of the current part and reads the next part's header; nullopt once the
  // closing boundary has come.
  base::Result<std::optional<MultipartPart>> NextPart();
  // The next bytes of the current part's content into `into`: the count, 0 at the part's end (and
  // before the first part, after the last, and for an empty `into`).
  base::Result<size_t> ReadPart(std::span<char> into);

  // Reads the rest of the form. Parts without a form name are skipped; a part without a file name
  // is a text field, any other a file, kept in memory while the files' total stays within
  // limits.max_memory and written whole to a spill file otherwise. Besides the reader's errors:
  // kErrFormTooLarge past limits.max_text or limits.max_parts, and the system's error when a spill
  // file cannot be made or written.
  base::Result<MultipartForm> ReadForm(const FormLimits& limits);

 private:
  enum class State { kContent, kDone, kFailed };

  base::Status Fill();
  base::Status ReadPartHeader(Header* header);
  // Where the current part's content ends in buffer_ (from pos_), or nullopt when more bytes must
  // come first to know; sets *delimiter when the content ends at a confirmed delimiter there.
  std::optional<size_t> ContentEnd(bool* delimiter) const;
  // Both make the reader give err from now on.
  std::unexpected<base::Error> Fail(const base::Error& err);
  std::unexpected<base::Error> Malformed(std::string_view why);

  std::string delimiter_;  // "\r\n--" + boundary
  PieceSource source_;
  std::string buffer_;
  size_t pos_ = 0;
  bool source_ended_ = false;
  bool at_delimiter_ = false;  // the current part's content has been read up to its delimiter
  bool in_part_ = false;       // a part's header was given and its content may be read
  State state_ = State::kContent;
  std::optional<base::Error> error_;
};

}  // namespace velmar::httpserver
