#include "internal/desktoppet/launch_slot.h"

#include <gtest/gtest.h>

namespace velmar::desktoppet {
namespace {

TEST(LaunchSlot, OneLifeAtATimeAndOnlyItsOwnClearFreesIt) {
  LaunchSlot slot;
  auto first = std::make_shared<PetLife>();
  auto second = std::make_shared<PetLife>();
  ASSERT_TRUE(slot.Reserve(first));
  EXPECT_FALSE(slot.Reserve(second)) << "the first start is under way";

  first->End();
  EXPECT_TRUE(slot.Reserve(second)) << "an ended life is forgotten even before its clear";
  slot.Clear(first);
  auto third = std::make_shared<PetLife>();
  EXPECT_FALSE(slot.Reserve(third)) << "the late clear of the first left the second's reservation";

  slot.Clear(second);
  EXPECT_TRUE(slot.Reserve(third));
}

}  // namespace
}  // namespace velmar::desktoppet
