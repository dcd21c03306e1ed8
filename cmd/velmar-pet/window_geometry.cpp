/*
 * Places the window by treating each axis on its own: distances and clamping are worked out for x
 * and y separately and then combined. ClampWindowPositionToScreens picks an area by its distance
 * from the anchor, then clamps the position to that area alone.
 */
#include "cmd/velmar-pet/window_geometry.h"

#include <algorithm>
#include <limits>

namespace velmar::pet {

namespace {
long long axisDistance(int p, int start, int length) {
  // The last pixel belongs to the area: start 0 and length 1920 end at 1919, so 1920 is at
  // distance 1. The sums are done in long long to stay clear of int overflow.
  const long long last = static_cast<long long>(start) + length - 1;
  if (p < start) return static_cast<long long>(start) - p;
  if (p > last) return p - last;
  return 0;
}

int clampAxis(int v, int start, int length, int size) {
  // For length 1920 and size 450 the largest start is 1470. For length 400 it would be -50, so max
  // keeps it at the area's start.
  const int largest = std::max(start, start + length - size);
  return v < start ? start : std::min(v, largest);
}
}  // namespace

long long pointDistanceSquared(ScreenPoint p, const ScreenBounds& area) {
  const long long dx = axisDistance(p.X, area.X, area.Width);
  const long long dy = axisDistance(p.Y, area.Y, area.Height);
  return dx * dx + dy * dy;
}

WindowState ClampWindowPosition(WindowState position, const ScreenBounds& area, int w, int h) {
  return {clampAxis(position.X, area.X, area.Width, w), clampAxis(position.Y, area.Y, area.Height, h)};
}

WindowState ClampWindowPositionToScreens(WindowState position, const std::vector<ScreenBounds>& areas, int w, int h,
                                         ScreenPoint anchor) {
  const ScreenBounds* nearest = nullptr;
  long long best = std::numeric_limits<long long>::max();
  for (const ScreenBounds& area : areas) {
    if (area.Width <= 0 || area.Height <= 0) continue;
    const long long d = pointDistanceSquared(anchor, area);
    // Strictly less, so that an equally near later area does not replace the earlier one.
    if (d < best) {
      best = d;
      nearest = &area;
    }
  }
  return nearest == nullptr ? position : ClampWindowPosition(position, *nearest, w, h);
}

WindowState DefaultWindowState(const ScreenBounds& area, int w, int h) {
  // In a 400-wide area a 450-wide window would start at -82; the clamp brings it back to the
  // area's edge.
  return ClampWindowPosition({area.X + area.Width - w - 32, area.Y + area.Height - h - 32}, area, w, h);
}

bool acceptsMouseAt(const MouseHitState& hit, int window_x, int window_y, int cursor_x, int cursor_y) {
  const int x = cursor_x - window_x;
  const int y = cursor_y - window_y;
  // Comes before the Reply test, so an open reply form never claims the mouse outside the window.
  if (x < 0 || x > kWindowWidth || y < 0 || y > kWindowHeight) return false;
  if (!hit.Reply.Empty()) return true;
  return hit.Bubbles.Contains(x, y) || hit.Detail.Contains(x, y) || hit.ContextMenu.Contains(x, y) ||
         hit.Character.Contains(x, y);
}

}  // namespace velmar::pet
