#include "tests/support/virtual_display.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "internal/platform/process.h"

namespace velmar::testsupport {
namespace {

// The display number Xvfb announces on -displayfd: a line of digits alone.
std::optional<std::string> AnnouncedDisplay(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return ":" + line;
  }
  return std::nullopt;
}

base::Status RunXdotool(const std::string& display, std::vector<std::string> args,
                        std::chrono::milliseconds timeout) {
  platform::BoundedCapture err(1 << 16);
  auto exit = platform::RunProcess({}, {.program = "xdotool",
                                        .args = std::move(args),
                                        .env = platform::EnvironmentWith({"DISPLAY=" + display}),
                                        .stderr_sink = &err,
                                        .timeout = timeout});
  if (!exit) return base::Fail(exit.error());
  if (!exit->Success()) return base::Fail("xdotool: " + exit->Describe() + ": " + err.Text());
  return base::Ok();
}

}  // namespace

base::Result<std::unique_ptr<VirtualDisplay>> VirtualDisplay::Start() {
  std::unique_ptr<VirtualDisplay> display(new VirtualDisplay());
  const std::string output = display->dir_.File("xvfb.txt");
  // -displayfd 1: Xvfb chooses a free display and, once it serves, writes its number to stdout.
  VELMAR_ASSIGN_OR_RETURN(ChildProcess child, ChildProcess::Start("/usr/bin/Xvfb",
                                                                  {"-displayfd", "1", "-nolisten", "tcp",
                                                                   "-screen", "0", "1024x768x24"},
                                                                  {}, output));
  display->process_.emplace(std::move(child));
  for (int i = 0; i < 1000; ++i) {
    if (std::optional<std::string> name = AnnouncedDisplay(display->process_->Output())) {
      display->name_ = *name;
      return display;
    }
    if (display->process_->Wait(std::chrono::milliseconds(10))) break;
  }
  return base::Fail("Xvfb did not start: " + display->process_->Output());
}

VirtualDisplay::~VirtualDisplay() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  if (!process_->Wait(std::chrono::seconds(5))) process_->Signal(SIGKILL);
  (void)process_->Wait(std::chrono::seconds(5));
}

base::Status WaitForWindow(const std::string& display, std::string_view title,
                           std::chrono::milliseconds timeout) {
  return RunXdotool(display, {"search", "--sync", "--onlyvisible", "--name", std::string(title)}, timeout);
}

bool WindowShown(const std::string& display, std::string_view title) {
  return RunXdotool(display, {"search", "--onlyvisible", "--name", std::string(title)},
                    std::chrono::seconds(20))
      .has_value();
}

base::Status CloseWindowWithKey(const std::string& display, std::string_view title, std::string_view key,
                                std::chrono::milliseconds timeout) {
  // Without a window manager a window has the keyboard focus only when given it; GTK ignores keys
  // sent to a window without it, and a dialog still being mapped or filled can swallow a key it took
  // the focus for. So the key is pressed again until the window has gone or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  base::Status pressed = base::Ok();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) break;
    pressed = RunXdotool(display,
                         {"search", "--sync", "--onlyvisible", "--name", std::string(title), "windowfocus",
                          "--sync", "key", std::string(key)},
                         left);
    for (int i = 0; pressed && i < 10; ++i) {
      if (!WindowShown(display, title)) return base::Ok();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!pressed) return pressed;
  return base::Fail("the window \"" + std::string(title) + "\" did not close on " + std::string(key));
}

}  // namespace velmar::testsupport
