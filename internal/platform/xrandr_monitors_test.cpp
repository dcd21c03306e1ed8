/*
 * Feeds fixed listings to the parser and compares the rectangles and their order, with no X
 * display needed.
 */
#include "internal/platform/xrandr_monitors.h"

#include <gtest/gtest.h>

namespace velmar::platform {
namespace {

TEST(XRandRMonitorsTest, ReadsEachMonitorLineInOrder) {
  // Expected values are X, Y, Width, Height, while a listing puts the size first. The last case's
  // "0/0x0/0+0+0" is well formed and is dropped for its zero size alone.
  const struct {
    std::string name;
    std::string listing;
    std::vector<DisplayBounds> want;
  } cases[] = {
      {"one screen of Xvfb", "Monitors: 1\n 0: +screen 1600/423x900/238+0+0  screen\n", {{0, 0, 1600, 900}}},
      {"two outputs, the second left of the first",
       "Monitors: 2\n 0: +*DP-1 1920/530x1080/300+0+0  DP-1\n 1: +HDMI-1 1280/340x1024/270+-1280+56  HDMI-1\n",
       {{0, 0, 1920, 1080}, {-1280, 56, 1280, 1024}}},
      {"a monitor without an output", "Monitors: 1\n 0: right 800/211x900/238+800+0 \n", {{800, 0, 800, 900}}},
      {"nothing readable", "Monitors: 0\nxrandr: garbage\n 0: +x 0/0x0/0+0+0\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseXRandRMonitors(c.listing), c.want) << c.name;
}

}  // namespace
}  // namespace velmar::platform
