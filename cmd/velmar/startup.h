// The main program's life: start-up in a fixed order of steps, serving, and shutdown in reverse.
//
// Start-up builds every service once (startup.cpp holds the ordered step list). A step whose
// failure the program cannot do without logs its message at error with the error and ends start-up
// with exit code 1; the others log a warning and go on. A step that builds something needing
// release arms a shutdown step; when runMain returns, the armed steps have run, newest first, the
// signal subscription last. Steps of subsystems this program does not have yet are listed without
// a body: they log nothing and arm nothing.
//
// Modes: with a desktop window (the desktop build) the program shows it until the user closes it or
// a signal quits it; otherwise it waits for a signal (exit code 0) or a failure of serving (1).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "internal/platform/desktop_window.h"

namespace velmar::app {

inline constexpr std::string_view kApplicationVersion = "1.5.0";

struct RunOptions {
  // Makes the desktop window shell; null in the headless build.
  std::function<std::unique_ptr<platform::DesktopWindow>()> desktop_window;
  // Told the name of each shutdown step just before it runs (tests record them).
  std::function<void(std::string_view step)> on_shutdown_step;
};

// Runs the program and returns the process exit code: 0 for a normal end, 1 when a step the
// program cannot do without failed, or serving or the window failed. Call it on the main thread
// before any other thread starts (the signal subscription must be made first).
int runMain(const RunOptions& options = {});

}  // namespace velmar::app
