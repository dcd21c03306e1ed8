/*
 * Runs xrandr on the given display and turns its text into rectangles. Parsing is a separate
 * function that needs no display and treats an empty list as a normal result; the listing call
 * makes that an error.
 */
#include "internal/platform/xrandr_monitors.h"

#include <cstdio>
#include <sstream>

#include "internal/platform/process.h"

namespace velmar::platform {

std::vector<DisplayBounds> ParseXRandRMonitors(std::string_view listing) {
  std::vector<DisplayBounds> monitors;
  std::istringstream lines{std::string(listing)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, name, geometry;
    // The heading "Monitors: 1" has only two fields and stops here.
    if (!(fields >> number >> name >> geometry) || number.size() < 2 || number.back() != ':') continue;
    DisplayBounds b;
    int width_mm = 0, height_mm = 0;
    char end = 0;
    // Exactly six conversions must succeed: a seventh means that text follows the geometry. In
    // "1280/340x1024/270+-1280+56" the "+" is matched literally and %d then reads -1280. The
    // millimetre sizes are read only to get past them.
    if (std::sscanf(geometry.c_str(), "%d/%dx%d/%d+%d+%d%c", &b.Width, &width_mm, &b.Height, &height_mm, &b.X, &b.Y,
                    &end) != 6 ||
        b.Width <= 0 || b.Height <= 0)
      continue;
    monitors.push_back(b);
  }
  return monitors;
}

base::Result<std::vector<DisplayBounds>> ListXRandRMonitors(const base::Context& ctx, const std::string& display) {
  BoundedCapture out(1 << 16);
  VELMAR_ASSIGN_OR_RETURN(ProcessExit exit, RunProcess(ctx, {.program = "xrandr",
                                                             .args = {"--listmonitors"},
                                                             .env = EnvironmentWith({"DISPLAY=" + display}),
                                                             .stdout_sink = &out,
                                                             .timeout = std::chrono::seconds(5)}));
  // Checked before parsing, so output left by a failed run is never taken for a full list.
  if (!exit.Success()) return base::Fail("枚举显示器失败");
  std::vector<DisplayBounds> monitors = ParseXRandRMonitors(out.Text());
  if (monitors.empty()) return base::Fail("没有发现显示器");
  return monitors;
}

}  // namespace velmar::platform
