#include "internal/domain/id.h"

#include <cstdint>

#include "internal/base/clock.h"
#include "internal/base/text.h"

namespace velmar::domain {

ID NewID(std::string_view prefix) {
  // The milliseconds first, so that records stored one after another take neighbouring places in
  // the indexes on their IDs: random keys would send each insert of a long history to a page of its
  // own, most of them not in the database's cache.
  char bytes[12];
  const uint64_t millis = static_cast<uint64_t>(base::SystemClock().Now().UnixNano() / 1'000'000);
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<char>(millis >> (8 * (5 - i)));
  base::RandomBytes(bytes + 6, sizeof bytes - 6);
  const std::string digits = base::HexEncode(std::string_view(bytes, sizeof bytes));
  const std::string_view trimmed = base::TrimSpace(prefix);
  if (trimmed.empty()) return digits;
  return std::string(trimmed) + "-" + digits;
}

}  // namespace velmar::domain
