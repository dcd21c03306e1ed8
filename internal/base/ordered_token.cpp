/*
 * Builds 12 bytes, six of time and six random, and returns them as hexadecimal text.
 */
#include "internal/base/ordered_token.h"

#include <cstdint>

#include "internal/base/clock.h"
#include "internal/base/text.h"

namespace velmar::base {

std::string TimeOrderedToken() {
  char bytes[12];
  const uint64_t millis = static_cast<uint64_t>(SystemClock().Now().UnixNano() / 1'000'000);
  // Most significant byte first (shifts 40, 32, down to 0), so that comparing tokens as text
  // compares their times.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<char>(millis >> (8 * (5 - i)));
  RandomBytes(bytes + 6, sizeof bytes - 6);
  return HexEncode(std::string_view(bytes, sizeof bytes));
}

}  // namespace velmar::base
