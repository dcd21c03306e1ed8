/*
 * Runs tables of cases through the default position, the clamping to screens and the mouse test.
 * Expected values are worked out for the 450 × 310 window, and each case's name is printed when it
 * fails.
 */
#include "cmd/velmar-pet/window_geometry.h"

#include <gtest/gtest.h>

namespace velmar::pet {
namespace {

TEST(WindowGeometry, DefaultWindowState) {
  struct Case {
    const char* name;
    ScreenBounds area;
    WindowState want;
  } cases[] = {
      {"full HD work area", {0, 0, 1920, 1040}, {1438, 698}},
      {"area smaller than the window", {0, 0, 400, 300}, {0, 0}},
      {"second screen", {1920, 0, 1280, 1000}, {1920 + 1280 - 450 - 32, 1000 - 310 - 32}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultWindowState(c.area, kWindowWidth, kWindowHeight), c.want) << c.name;
  }
}

TEST(WindowGeometry, ClampWindowPositionToScreens) {
  const ScreenBounds left{0, 0, 1920, 1040};
  const ScreenBounds right{1920, 0, 1920, 1040};
  struct Case {
    const char* name;
    WindowState target;
    std::vector<ScreenBounds> areas;
    ScreenPoint anchor;
    WindowState want;
  } cases[] = {
      {"far beyond the right edge", {5000, 100}, {left}, {1900, 500}, {1470, 100}},
      {"the screen nearest the cursor wins, not the one nearest the target", {100, 100}, {left, right},
       {2500, 500}, {1920, 100}},
      {"above and left of the area", {-50, -70}, {left}, {10, 10}, {0, 0}},
      {"no screens: unchanged", {-5000, 9000}, {}, {0, 0}, {-5000, 9000}},
      {"empty areas are skipped", {-5000, 9000}, {{0, 0, 0, 1040}, {0, 0, 1920, -1}}, {0, 0}, {-5000, 9000}},
      {"a tie goes to the earlier area", {5000, 5000}, {{0, 0, 1000, 1000}, {2001, 0, 1000, 1000}}, {1500, 500},
       {550, 690}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampWindowPositionToScreens(c.target, c.areas, kWindowWidth, kWindowHeight, c.anchor), c.want)
        << c.name;
  }
}

TEST(WindowGeometry, AcceptsMouseAt) {
  const HitRect character{300, 150, 440, 300};
  MouseHitState only_character;
  only_character.Character = character;
  MouseHitState reply_open = only_character;
  reply_open.Reply = {10, 10, 200, 100};
  MouseHitState degenerate;
  // This rectangle has no width and the next no height. The cursor offset (50, 20) lies on both
  // lines, so only the Empty test inside Contains keeps them from matching.
  degenerate.Bubbles = {50, 0, 50, 310};
  degenerate.Detail = {0, 20, 450, 20};
  MouseHitState whole;
  whole.Bubbles = {0, 0, 450, 310};

  struct Case {
    const char* name;
    MouseHitState hit;
    int cursor_x, cursor_y;  // the window stands at (100, 200)
    bool want;
  } cases[] = {
      {"nothing reported", {}, 100 + 225, 200 + 155, false},
      {"over the character", only_character, 100 + 350, 200 + 200, true},
      {"beside the character", only_character, 100 + 100, 200 + 200, false},
      {"reply open: anywhere in the window", reply_open, 100 + 5, 200 + 300, true},
      {"reply open: not outside it", reply_open, 100 + 451, 200 + 5, false},
      {"offset (450, 310) is inside", whole, 100 + 450, 200 + 310, true},
      {"offset (451, 0) is outside", whole, 100 + 451, 200, false},
      {"offset (0, 311) is outside", whole, 100, 200 + 311, false},
      {"negative offset is outside", whole, 99, 200, false},
      {"Left = Right or Top = Bottom contains nothing", degenerate, 100 + 50, 200 + 20, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(acceptsMouseAt(c.hit, 100, 200, c.cursor_x, c.cursor_y), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::pet
