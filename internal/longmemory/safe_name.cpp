#include "internal/longmemory/safe_name.h"

#include "internal/base/text.h"

namespace velmar::longmemory {

std::string safeName(std::string_view text) {
  std::string out;
  bool separated = false;
  // Bytes of a multi-byte character are never letters or digits, so they fall into the hyphen runs
  // whole, as the character would.
  for (char c : base::ToLowerASCII(base::TrimSpace(text))) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!kept) {
      separated = true;
      continue;
    }
    if (separated && !out.empty()) out.push_back('-');
    separated = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace velmar::longmemory
