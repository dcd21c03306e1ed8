#include "internal/plugins/unpack_budget.h"

#include <algorithm>

namespace velmar::plugins {

const base::Error kErrUnpackedTooLarge =
    base::Error::Sentinel("unpacked content exceeds 64 MiB", base::ErrorKind::kPayloadTooLarge);

base::Result<std::string> UnpackBudget::ReadUpTo(const ZipArchive& archive, const ZipEntry& entry,
                                                 size_t max_bytes) {
  // One byte past what is left tells an entry that passes the bound from one that just fits.
  const uint64_t wanted = std::min<uint64_t>(max_bytes, left_ + 1);
  VELMAR_ASSIGN_OR_RETURN(std::string content, archive.ReadUpTo(entry, static_cast<size_t>(wanted)));
  if (content.size() > left_) return base::Fail(kErrUnpackedTooLarge);
  left_ -= content.size();
  return content;
}

}  // namespace velmar::plugins
