// The bound on what one archive may unpack to, all its files together: 64 MiB, shared by plugin
// packages and skill archives.
//
// It is counted from the bytes actually read out of the archive to be written, never from the
// sizes the entries declare: an archive made to hurt (a zip bomb) declares whatever it likes, and
// a few megabytes of deflated zeros unpack to gigabytes.
//
// Thread-safety: one budget serves one unpacking, on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/plugins/zip_archive.h"

namespace velmar::plugins {

inline constexpr uint64_t kMaxUnpackedBytes = 67'108'864;

// "unpacked content exceeds 64 MiB"; each caller says it in its own words.
extern const base::Error kErrUnpackedTooLarge;

class UnpackBudget {
 public:
  explicit UnpackBudget(uint64_t limit = kMaxUnpackedBytes) : left_(limit) {}

  // At most max_bytes of the entry's content (as ZipArchive::ReadUpTo), counted against the bound:
  // kErrUnpackedTooLarge once the content passes what is left, without reading further than that.
  base::Result<std::string> ReadUpTo(const ZipArchive& archive, const ZipEntry& entry, size_t max_bytes);

 private:
  uint64_t left_;
};

}  // namespace velmar::plugins
