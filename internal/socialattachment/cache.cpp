/*
 * Stores a byte stream under the hash of its content and opens the stored blobs again. Save reads
 * the source chunk by chunk, and the same loop hashes the bytes, keeps their head for sniffing and
 * writes them to a temporary file. Only when the loop has ended and the checks have passed is that
 * file flushed, closed and renamed to its final place. The temporary file's destructor does the
 * cleaning up, so the early returns need no code of their own for it. NewCache must come first,
 * since it makes the two folders the other methods work in.
 */
#include "internal/socialattachment/cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <system_error>

#include "internal/base/content_sniffing.h"
#include "internal/base/os_error.h"
#include "internal/base/text.h"

namespace velmar::socialattachment {

const base::Error ErrInvalidCacheRoot = base::Error::Sentinel("附件缓存目录无效", base::ErrorKind::kInternal);
const base::Error ErrAttachmentSize = base::Error::Sentinel("单个附件不能超过 50MB", base::ErrorKind::kPayloadTooLarge);
const base::Error ErrAttachmentSizeMismatch =
    base::Error::Sentinel("附件大小校验失败", base::ErrorKind::kInvalidArgument);
const base::Error ErrAttachmentHashMismatch =
    base::Error::Sentinel("附件完整性校验失败", base::ErrorKind::kInvalidArgument);
const base::Error ErrOutsideCache = base::Error::Sentinel("附件路径不在应用缓存中", base::ErrorKind::kPermissionDenied);

namespace {

namespace fs = std::filesystem;

constexpr size_t kSniffBytes = 512;
constexpr size_t kReadBufferBytes = 4096;
constexpr std::array<std::string_view, 4> kImageTypes = {"image/gif", "image/png", "image/jpeg", "image/webp"};

// Every missing folder on the way is made 0700 (as the umask allows); existing ones stay as they are.
base::Status makePrivateFolder(const fs::path& dir) {
  // The path grows by one element a turn: for "/a/b" mkdir is tried on "/", "/a" and "/a/b", and
  // EEXIST counts as success.
  fs::path at;
  for (const fs::path& element : dir) {
    at /= element;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return base::Fail(base::OSError("mkdir", at.string(), errno));
  }
  std::error_code ec;
  // mkdir also answers EEXIST when a regular file has the name, so the finished path must still
  // prove to be a folder.
  if (!fs::is_directory(dir, ec)) return base::Fail(base::OSError("mkdir", dir.string(), ENOTDIR));
  return base::Ok();
}

// The temporary file of one store: closed and deleted on every way out unless renamed away.
class TemporaryFile {
 public:
  static base::Result<std::unique_ptr<TemporaryFile>> Create(const fs::path& dir) {
    // mkstemp overwrites the six X in place, so the name has to be a writable string; afterwards
    // it holds the real path.
    std::string name = (dir / ".attachment-XXXXXX").string();
    const int fd = ::mkstemp(name.data());  // 0600
    if (fd < 0) return base::Fail(base::OSError("open", name, errno));
    return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, std::move(name)));
  }
  // After syncAndClose the close here does nothing. A destructor has no way to report an error, so
  // the result is dropped.
  ~TemporaryFile() {
    (void)close();
    if (!renamed_) ::unlink(path_.c_str());
  }

  // write(2) may take fewer bytes than offered, so the part taken is cut off and the rest offered
  // again. EINTR means nothing was written yet, and the same bytes are retried.
  base::Status write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::Fail(base::OSError("write", path_, errno));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return base::Ok();
  }
  // The flush comes before the rename, so the final name is not given to bytes still waiting to be
  // written. If fsync fails, the descriptor stays open and the destructor closes it.
  base::Status syncAndClose() {
    if (::fsync(fd_) != 0) return base::Fail(base::OSError("sync", path_, errno));
    return close();
  }
  void renamed() { renamed_ = true; }
  const std::string& path() const { return path_; }

 private:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  base::Status close() {
    if (fd_ < 0) return base::Ok();
    const int fd = fd_;
    // Cleared before the call, so a failed close is not repeated by the destructor on a number
    // that may by then belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) return base::Fail(base::OSError("close", path_, errno));
    return base::Ok();
  }

  int fd_;
  std::string path_;
  bool renamed_ = false;
};

struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Finalising ends the digest, so this can be called once per context. The high half of a byte
// comes first: 0x2c gives "2c", and the 32 bytes of SHA-256 give 64 digits.
std::string hexDigest(EVP_MD_CTX* digest) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest, bytes.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0xF];
  }
  return hex;
}

}  // namespace

base::Result<Cache> Cache::NewCache(std::string_view root) {
  const fs::path cleaned = fs::path(std::string(base::TrimSpace(root))).lexically_normal();
  // Normalising turns "./" into ".", which is refused below, but keeps the trailing slash of
  // "/x/cache/", which the loop strips. The loop stops at one character so that "/" survives.
  std::string text = cleaned.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  if (text.empty() || text == ".") return base::Fail(ErrInvalidCacheRoot);
  Cache cache{fs::path(text)};
  VELMAR_TRY(makePrivateFolder(cache.root_ / "incoming"));
  VELMAR_TRY(makePrivateFolder(cache.root_ / "blobs"));
  return cache;
}

base::Result<CachedFile> Cache::SaveExpected(const base::Context& ctx, const ByteSource& source, int64_t expected_size,
                                             std::string_view expected_sha256) const {
  // hexDigest writes lower-case digits, so an upper-case hash can match only after this folding.
  return Save(ctx, source, expected_size, base::ToLowerASCII(base::TrimSpace(expected_sha256)));
}

base::Result<CachedFile> Cache::Save(const base::Context& ctx, const ByteSource& source, int64_t expected_size,
                                     std::string_view expected_sha256) const {
  // The file lies under the same root as the blobs because rename cannot cross file systems.
  VELMAR_ASSIGN_OR_RETURN(auto temporary, TemporaryFile::Create(root_ / "incoming"));
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return base::Fail(base::Error::New("sha256 unavailable", base::ErrorKind::kInternal));
  }

  // One pass: the limit lets one byte past the maximum through, so an oversized stream is told
  // apart without reading it all.
  constexpr int64_t kLimit = kMaxAttachmentBytes + 1;
  std::array<char, kReadBufferBytes> buffer{};
  std::string head;
  int64_t copied = 0;
  while (copied < kLimit) {
    // With full reads, 12,800 rounds of 4096 bytes make exactly 50 MiB and leave a want of 1. If
    // that byte arrives, copied is 52,428,801 and the size check refuses the stream.
    const size_t want = static_cast<size_t>(std::min<int64_t>(buffer.size(), kLimit - copied));
    VELMAR_ASSIGN_OR_RETURN(const size_t n, source(std::span<char>(buffer.data(), want)));
    if (n == 0) break;
    const std::string_view piece(buffer.data(), n);
    // Pieces can be shorter than the sniffed head, so it is gathered across them: two pieces of
    // 300 bytes add 300 and then 212.
    if (head.size() < kSniffBytes) head.append(piece.substr(0, kSniffBytes - head.size()));
    EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
    VELMAR_TRY(temporary->write(piece));
    copied += static_cast<int64_t>(n);
  }
  // Looked at before the checks, so a cancelled store reports the cancellation and not a size or
  // hash error.
  if (ctx.Done()) return base::Fail(*ctx.Err());
  if (copied == 0 || copied > kMaxAttachmentBytes) return base::Fail(ErrAttachmentSize);

  const std::string sha256 = hexDigest(digest.get());
  if (expected_size >= 1 && expected_size != copied) return base::Fail(ErrAttachmentSizeMismatch);
  if (!expected_sha256.empty() && expected_sha256 != sha256) return base::Fail(ErrAttachmentHashMismatch);

  // The path depends on the content alone, so equal bytes lead to the same target.
  const fs::path target = root_ / "blobs" / sha256.substr(0, 2) / sha256;
  VELMAR_TRY(makePrivateFolder(target.parent_path()));
  VELMAR_TRY(temporary->syncAndClose());
  std::error_code ec;
  // If the blob is already there, the temporary file is not marked as renamed and its destructor
  // deletes it; the result then describes the existing blob.
  if (!fs::exists(target, ec)) {
    if (::rename(temporary->path().c_str(), target.c_str()) != 0) {
      return base::Fail(base::OSError("rename", temporary->path(), errno));
    }
    temporary->renamed();
  }

  CachedFile file{.Path = target.string(),
                  .SizeBytes = copied,
                  .SHA256 = sha256,
                  .MediaType = base::SniffContentType(head)};
  file.Kind = "file";
  for (std::string_view type : kImageTypes) {
    if (file.MediaType == type) file.Kind = "image";
  }
  return file;
}

base::Result<int> Cache::Open(const fs::path& path) const {
  std::error_code ec;
  // Both paths are made absolute and normalised before they are compared, so ".." is resolved
  // first: "blobs/../loose" becomes "loose" beside the blobs folder.
  const fs::path blobs = fs::absolute(root_ / "blobs", ec).lexically_normal();
  if (ec) return base::Fail(base::OSError("abs", (root_ / "blobs").string(), ec.value()));
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) return base::Fail(base::OSError("abs", path.string(), ec.value()));
  const fs::path relative = absolute.lexically_relative(blobs);
  const std::string text = relative.string();
  // A blob gives something like "2c/2cf2...". The blobs folder itself gives ".", and a path
  // outside it starts with "..".
  if (text.empty() || text == "." || text == ".." || text.starts_with("../")) return base::Fail(ErrOutsideCache);
  const int fd = ::open(absolute.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::OSError("open", absolute.string(), errno));
  return fd;
}

}  // namespace velmar::socialattachment
