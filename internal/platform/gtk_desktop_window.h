// The desktop window shell on GTK 3 with a WebKitGTK 4.1 web view (desktop_window.h is the
// contract). Only the desktop build (-DVELMAR_DESKTOP=ON) has it.
//
// Beyond the contract: a signal never reaches GTK here (the program's own subscription takes
// SIGINT and SIGTERM), so a signal closes the window only through Quit. Web pages run in WebKit's
// own child processes, which end with the window.
#pragma once

#include <memory>

#include "internal/platform/desktop_window.h"

namespace velmar::platform {

std::unique_ptr<DesktopWindow> NewGtkDesktopWindow();

}  // namespace velmar::platform
