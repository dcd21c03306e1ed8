/*
 * Checks joining for none, one and three errors, through both the span and the initializer-list
 * overloads.
 */
#include "internal/base/error_join.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmar::base {
namespace {

TEST(JoinErrorsTest, TextsOnLinesIdentityOfTheFirst) {
  const Error first = Error::Sentinel("first");
  const Error second = Error::Sentinel("second");

  EXPECT_EQ(JoinErrors(std::vector<Error>{}), std::nullopt);
  std::optional<Error> alone = JoinErrors({first});
  ASSERT_TRUE(alone);
  EXPECT_TRUE(Is(*alone, first));
  EXPECT_EQ(alone->Text(), "first");

  // The first entry is itself a wrapper, so finding the sentinel means walking from the join
  // through "step: first" to first.
  std::optional<Error> both = JoinErrors({Error::Wrap("step", first), second, Error::New("third")});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->Text(), "step: first\nsecond\nthird");
  EXPECT_TRUE(Is(*both, first));
}

}  // namespace
}  // namespace velmar::base
