#include "internal/domain/id.h"

#include "internal/base/text.h"

namespace velmar::domain {

ID NewID(std::string_view prefix) {
  char bytes[12];
  base::RandomBytes(bytes, sizeof bytes);
  const std::string digits = base::HexEncode(std::string_view(bytes, sizeof bytes));
  const std::string_view trimmed = base::TrimSpace(prefix);
  if (trimmed.empty()) return digits;
  return std::string(trimmed) + "-" + digits;
}

}  // namespace velmar::domain
