// Where the pet window may stand: the screens' work areas, the default corner position and the
// clamping that keeps the window on the screen nearest a point. Pure functions; any thread.
#pragma once

#include <vector>

namespace velmar::pet {

inline constexpr int kWindowWidth = 450;
inline constexpr int kWindowHeight = 310;

// One screen's work area (the screen minus task bars), in screen coordinates.
struct ScreenBounds {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const ScreenBounds&) const = default;
};

// The window's top-left corner in screen coordinates.
struct WindowState {
  int X = 0;
  int Y = 0;
  bool operator==(const WindowState&) const = default;
};

struct ScreenPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// 0 for a point inside the area, else the squared distance to its nearest pixel.
long long pointDistanceSquared(ScreenPoint p, const ScreenBounds& area);
// Keeps a w × h window inside area; a window larger than the area sits at its left or top edge.
WindowState ClampWindowPosition(WindowState position, const ScreenBounds& area, int w, int h);
// Clamps to the usable area nearest anchor (the earlier one on a tie); unchanged without one.
WindowState ClampWindowPositionToScreens(WindowState position, const std::vector<ScreenBounds>& areas, int w, int h,
                                         ScreenPoint anchor);
// 32 pixels from the area's bottom-right corner, clamped to the area.
WindowState DefaultWindowState(const ScreenBounds& area, int w, int h);

// One interactive area of the page, in pixels from the window's top-left corner, edges included.
struct HitRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool Empty() const { return !(Left < Right && Top < Bottom); }
  bool Contains(int x, int y) const { return !Empty() && Left <= x && x <= Right && Top <= y && y <= Bottom; }
  bool operator==(const HitRect&) const = default;
};

// The page's interactive areas as last reported. While Reply is non-empty (the reply form or the
// voice error box is open) the whole window takes mouse input.
struct MouseHitState {
  HitRect Reply;
  HitRect Bubbles;
  HitRect Detail;
  HitRect ContextMenu;
  HitRect Character;
};

// Whether the window at (window_x, window_y) should take the mouse with the cursor at
// (cursor_x, cursor_y): the cursor inside the window (edges included) and either Reply open or
// the cursor over one of the other areas.
bool acceptsMouseAt(const MouseHitState& hit, int window_x, int window_y, int cursor_x, int cursor_y);

}  // namespace velmar::pet
