/*
 * Copies the trimmed, non-empty values, then sorts and compacts the copy in place, so the caller's
 * order is lost.
 */
#include "internal/longmemory/unique_strings.h"

#include <algorithm>

#include "internal/base/text.h"

namespace velmar::longmemory {

std::vector<std::string> uniqueStrings(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const std::string& value : values) {
    std::string_view trimmed = base::TrimSpace(value);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  // std::unique drops only adjacent repeats, so the sort must come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace velmar::longmemory
