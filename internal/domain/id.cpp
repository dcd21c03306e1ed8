#include "internal/domain/id.h"

#include "internal/base/text.h"

namespace velmar::domain {

ID NewID(std::string_view prefix) {
  unsigned char bytes[12];
  base::RandomBytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  digits.reserve(24);
  for (unsigned char b : bytes) {
    digits += kHex[b >> 4];
    digits += kHex[b & 0x0F];
  }
  const std::string_view trimmed = base::TrimSpace(prefix);
  if (trimmed.empty()) return digits;
  return std::string(trimmed) + "-" + digits;
}

}  // namespace velmar::domain
