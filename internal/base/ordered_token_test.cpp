/*
 * Checks a token's length, alphabet, time digits and order by making two tokens between two
 * readings of the machine clock.
 */
#include "internal/base/ordered_token.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "internal/base/clock.h"

namespace velmar::base {
namespace {

TEST(TimeOrderedTokenTest, MillisecondsOfTheMachineClockThenRandomDigits) {
  const int64_t before = SystemClock().Now().UnixNano() / 1'000'000;
  const std::string first = TimeOrderedToken();
  const std::string second = TimeOrderedToken();
  const int64_t after = SystemClock().Now().UnixNano() / 1'000'000;
  ASSERT_EQ(first.size(), 24u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  // Twelve hexadecimal digits are 48 bits, so the number fits in int64_t.
  const int64_t millis = std::stoll(first.substr(0, 12), nullptr, 16);
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
  EXPECT_LE(first.substr(0, 12), second.substr(0, 12));
  // When both calls fall in one millisecond, only the random digits tell the tokens apart.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace velmar::base
