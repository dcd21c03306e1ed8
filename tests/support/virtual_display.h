// VirtualDisplay: a real X server of its own (Xvfb) for tests of desktop dialogs, on a display
// number it picks itself, stopped when the value goes away; and CloseWindowWithKey, which types a
// key into a window of that display as a user would (xdotool), and its two helpers.
//
// Thread-safety: one thread per VirtualDisplay; CloseWindowWithKey may run on any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmar::testsupport {

class VirtualDisplay {
 public:
  // Starts Xvfb and waits until it serves.
  static base::Result<std::unique_ptr<VirtualDisplay>> Start();
  ~VirtualDisplay();

  // ":N", the value of DISPLAY for programs that should show their windows here.
  const std::string& Name() const { return name_; }

 private:
  VirtualDisplay() = default;
  TempDir dir_;
  std::string name_;
  std::optional<ChildProcess> process_;
};

// Waits (up to timeout) for a visible window whose title contains title on the display.
base::Status WaitForWindow(const std::string& display, std::string_view title,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Whether such a window is shown now.
bool WindowShown(const std::string& display, std::string_view title);
// Waits for such a window as WaitForWindow does, gives it the keyboard focus and presses key there
// ("Escape", "Return"), again and again, until the window has closed.
base::Status CloseWindowWithKey(const std::string& display, std::string_view title, std::string_view key,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace velmar::testsupport
