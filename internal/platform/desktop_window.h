// The desktop window shell: one top-level window holding a web view, on the desktop's own toolkit
// (GTK 3 with WebKitGTK 4.1 on Linux, gtk_desktop_window.h; built with -DVELMAR_DESKTOP=ON).
//
// Besides ordinary http(s) pages the web view serves the shell's own local pages under the custom
// scheme "velmar" on host "localhost" (kShellLocalScheme, kShellLocalHost), so that a page of
// ours can run under an origin the local API lets call it (shell_origins.h). The scheme is marked
// secure and cross-origin capable, so such a page may fetch the local API.
//
// Life cycle: Run shows the window and runs the toolkit's loop on the calling thread, which must be
// the process's main thread, until the user closes the window or Quit is called; then the window
// is gone and Run returns. Run is called at most once per process.
//
// Errors: Run fails when the toolkit cannot start (no display) or the window cannot be made; a
// window closed by the user or by Quit is no error.
//
// Thread-safety: Quit may be called from any thread, before, during or after Run (before Run, Run
// returns at once); everything else is for the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/logging/logger.h"

namespace velmar::platform {

inline constexpr std::string_view kShellLocalScheme = "velmar";
inline constexpr std::string_view kShellLocalHost = "localhost";

// One local page: what a velmar://localhost/PATH request answers.
struct LocalPage {
  std::string content_type;  // "text/html; charset=utf-8"
  std::string body;
};
// The page at a path ("/index.html"), or nullopt (answered as not found). Called on the main thread.
using LocalPages = std::function<std::optional<LocalPage>(std::string_view path)>;

struct DesktopWindowOptions {
  std::string application_name;  // the program's name as the desktop shows it
  std::string name;              // the window's widget name
  std::string title;
  int width = 0;  // the size the window opens with
  int height = 0;
  int min_width = 0;  // it cannot be made smaller than this
  int min_height = 0;
  std::string url;         // the page shown first
  LocalPages local_pages;  // null: every local page is not found
  // Receives the shell's records: finished page loads at debug, failed ones at warning.
  logging::Logger logger;
};

class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;
  virtual base::Status Run(const DesktopWindowOptions& options) = 0;
  virtual void Quit() = 0;

 protected:
  DesktopWindow() = default;
};

}  // namespace velmar::platform
