// The monitors of an X display as XRandR lists them ("xrandr --listmonitors"), in its order: the
// screen capture's display numbers count them from 1.
//
// Errors: xrandr's start error, "枚举显示器失败" when it fails or times out, "没有发现显示器"
// when it lists none.
// Thread-safety: stateless; calls may run at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::platform {

// A monitor's rectangle in the screen's coordinates.
struct DisplayBounds {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;

  bool operator==(const DisplayBounds&) const = default;
};

// The monitors of display (a DISPLAY value such as ":1").
base::Result<std::vector<DisplayBounds>> ListXRandRMonitors(const base::Context& ctx, const std::string& display);

// The monitors of a "--listmonitors" output: lines " N: [+][*]NAME W/MMxH/MM+X+Y  OUTPUTS"; other
// lines are skipped.
std::vector<DisplayBounds> ParseXRandRMonitors(std::string_view listing);

}  // namespace velmar::platform
