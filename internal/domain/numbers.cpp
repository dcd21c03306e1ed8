/*
 * Formats prefixed numbers and finds the lowest unused one by trying 1, 2, 3 and so on against the
 * set.
 */
#include "internal/domain/numbers.h"

#include <cstdio>

namespace velmar::domain {

std::string FormatNumber(std::string_view prefix, int n) {
  // A 32-bit int takes at most 11 characters plus the terminator, so 16 are enough.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", n);
  return std::string(prefix) + digits;
}

std::optional<std::string> SmallestFreeNumber(std::string_view prefix, const NumberSet& used, int limit) {
  for (int n = 1; n <= limit; ++n) {
    std::string number = FormatNumber(prefix, n);
    if (!used.contains(number)) return number;
  }
  return std::nullopt;
}

}  // namespace velmar::domain
