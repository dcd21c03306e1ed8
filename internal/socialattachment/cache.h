// Cache: the files exchanged with online friends and groups, kept on disk by the SHA-256 of their
// bytes. Uploads and downloads store a stream here; attachment records point to the blob by path.
//
// Layout under the root: "incoming/" holds the temporary file of a store in progress (named
// ".attachment-" and a random suffix, 0600); "blobs/<2 hex>/<64 hex>" holds one immutable file per
// distinct content. Folders are 0700. A blob appears only by the rename of a complete, flushed and
// verified temporary file, so a reader never sees a partial blob and a failed store leaves nothing
// behind and never changes an existing blob. Nothing deletes blobs.
//
// Errors: the texts below are the system's own and are shown to the chairman; file system, source
// and context errors pass through unchanged.
// Thread-safety: a plain value without a lock; any number of stores may run at once (two stores of
// the same bytes both rename onto the same blob, which holds those bytes either way).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::socialattachment {

// "附件缓存目录无效": a blank root or ".".
extern const base::Error ErrInvalidCacheRoot;
// "单个附件不能超过 50MB": an empty stream or one over kMaxAttachmentBytes.
extern const base::Error ErrAttachmentSize;
// "附件大小校验失败": the stream's length differs from the expected size.
extern const base::Error ErrAttachmentSizeMismatch;
// "附件完整性校验失败": the stream's hash differs from the expected hash.
extern const base::Error ErrAttachmentHashMismatch;
// "附件路径不在应用缓存中": Open of a path outside the blobs folder.
extern const base::Error ErrOutsideCache;

inline constexpr int64_t kMaxAttachmentBytes = int64_t{50} << 20;

// The next bytes of a stream into `into`: the count, 0 at its end.
using ByteSource = std::function<base::Result<size_t>(std::span<char> into)>;

struct CachedFile {
  std::string Path;       // the blob
  int64_t SizeBytes = 0;  // bytes stored
  std::string SHA256;     // 64 lower-case hex digits
  std::string MediaType;  // sniffed from the first 512 bytes
  std::string Kind;       // "image" for GIF, PNG, JPEG and WebP; "file" otherwise
};

class Cache {
 public:
  // The root is trimmed and cleaned; "incoming" and "blobs" are created under it.
  static base::Result<Cache> NewCache(std::string_view root);

  // Stores the stream. An expected size below 1 is not compared; the expected hash is trimmed and
  // lower-cased, and an empty one is not compared. The size is checked before the hash.
  base::Result<CachedFile> SaveExpected(const base::Context& ctx, const ByteSource& source, int64_t expected_size,
                                        std::string_view expected_sha256) const;
  // The same with the expected hash compared exactly as given.
  base::Result<CachedFile> Save(const base::Context& ctx, const ByteSource& source, int64_t expected_size,
                                std::string_view expected_sha256) const;

  // A blob opened read-only (a file descriptor the caller closes), refused outside root/"blobs".
  base::Result<int> Open(const std::filesystem::path& path) const;

  const std::filesystem::path& Root() const { return root_; }

 private:
  explicit Cache(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path root_;
};

}  // namespace velmar::socialattachment
