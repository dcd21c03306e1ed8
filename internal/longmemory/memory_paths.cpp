#include "internal/longmemory/memory_paths.h"

#include <algorithm>

#include "internal/base/path.h"
#include "internal/base/text.h"

namespace velmar::longmemory {

std::optional<std::string> validMemoryRelativePath(std::string_view path) {
  std::string slashed(base::TrimSpace(path));
  // On Linux "\" is no separator, but a model or a Windows client may write one; a drive letter
  // then stays in the first segment, which names no allowed file.
  std::ranges::replace(slashed, '\\', '/');
  const std::string cleaned = base::CleanPath(slashed);
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with('/') || cleaned.starts_with("../")) {
    return std::nullopt;
  }
  for (std::string_view segment : base::Split(cleaned, '/')) {
    if (segment.empty() || segment.starts_with('.')) return std::nullopt;
  }
  if (cleaned == "MEMORY.md" || cleaned == "memory_summary.md" || cleaned == "raw_memories.md" ||
      cleaned.starts_with("rollout_summaries/") || cleaned.starts_with("skills/")) {
    return cleaned;
  }
  return std::nullopt;
}

}  // namespace velmar::longmemory
