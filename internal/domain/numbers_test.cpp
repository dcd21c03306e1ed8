/*
 * Checks the search on an empty set, at a gap, among unrelated entries and on a full set.
 */
#include "internal/domain/numbers.h"

#include <gtest/gtest.h>

namespace velmar::domain {
namespace {

NumberSet AllNumbers(std::string_view prefix) {
  NumberSet used;
  for (int n = 1; n <= kNumberLimit; ++n) used.insert(FormatNumber(prefix, n));
  return used;
}

TEST(NumbersTest, SmallestFreeNumber) {
  EXPECT_EQ(SmallestFreeNumber("T", {}), "T0001");
  // 0001 is taken and 0003 lies beyond the gap, so 0002 is returned.
  EXPECT_EQ(SmallestFreeNumber("", {"0001", "0003"}), "0002");
  // Another kind's numbers and numbers outside the range take nothing.
  EXPECT_EQ(SmallestFreeNumber("G", {"T0001", "G0000", "G1"}), "G0001");

  NumberSet used = AllNumbers("G");
  EXPECT_EQ(SmallestFreeNumber("G", used), std::nullopt);
  // Freeing only the last number shows that the limit itself is still tried.
  used.erase("G9999");
  EXPECT_EQ(SmallestFreeNumber("G", used), "G9999");
}

}  // namespace
}  // namespace velmar::domain
