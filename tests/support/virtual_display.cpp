#include "tests/support/virtual_display.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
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
  VELMAR_TRY(RunOnDisplay(display, "xdotool", std::move(args), timeout));
  return base::Ok();
}

}  // namespace

base::Result<std::string> RunOnDisplay(const std::string& display, std::string program, std::vector<std::string> args,
                                       std::chrono::milliseconds timeout) {
  platform::BoundedCapture out(1 << 20);
  platform::BoundedCapture err(1 << 16);
  auto exit = platform::RunProcess({}, {.program = program,
                                        .args = std::move(args),
                                        .env = platform::EnvironmentWith({"DISPLAY=" + display}),
                                        .stdout_sink = &out,
                                        .stderr_sink = &err,
                                        .timeout = timeout});
  if (!exit) return base::Fail(exit.error());
  if (!exit->Success()) return base::Fail(program + ": " + exit->Describe() + ": " + err.Text());
  return out.Text();
}

base::Result<std::unique_ptr<VirtualDisplay>> VirtualDisplay::Start(std::string_view screen) {
  std::unique_ptr<VirtualDisplay> display(new VirtualDisplay());
  const std::string output = display->dir_.File("xvfb.txt");
  // -displayfd 1: Xvfb chooses a free display and, once it serves, writes its number to stdout.
  VELMAR_ASSIGN_OR_RETURN(ChildProcess child, ChildProcess::Start("/usr/bin/Xvfb",
                                                                  {"-displayfd", "1", "-nolisten", "tcp",
                                                                   "-screen", "0", std::string(screen)},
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

base::Status VirtualDisplay::Copy(const std::string& target, const std::string& content) {
  const std::string file = dir_.File("clipboard-" + std::to_string(++copies_));
  {
    std::ofstream(file, std::ios::binary) << content;
  }
  // An xclip started while the previous owner is still letting go can miss the selection on a busy
  // machine; a fresh one is started then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    clipboard_owner_.reset();
    // -quiet keeps xclip in the foreground, so that it is ours to end and collect.
    VELMAR_ASSIGN_OR_RETURN(ChildProcess owner,
                            ChildProcess::Start("/usr/bin/xclip",
                                                {"-quiet", "-selection", "clipboard", "-t", target, "-i", file},
                                                {{"DISPLAY", name_}}, file + ".log"));
    clipboard_owner_.emplace(std::move(owner));
    for (int i = 0; i < 200; ++i) {
      if (ClipboardOffers(target)) return base::Ok();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return base::Fail("xclip did not take the clipboard: " + clipboard_owner_->Output());
}

bool VirtualDisplay::ClipboardOffers(const std::string& target) const {
  platform::BoundedCapture out(64 * 1024);
  auto exit = platform::RunProcess({}, {.program = "xclip",
                                        .args = {"-selection", "clipboard", "-o", "-t", "TARGETS"},
                                        .env = platform::EnvironmentWith({"DISPLAY=" + name_}),
                                        .stdout_sink = &out});
  return exit && exit->Success() && out.Text().find(target) != std::string::npos;
}

VirtualDisplay::~VirtualDisplay() {
  clipboard_owner_.reset();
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
