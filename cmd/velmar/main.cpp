#include <unistd.h>

#include <cstdio>

#include "cmd/velmar/startup.h"
#ifdef VELMAR_DESKTOP
#include "internal/platform/gtk_desktop_window.h"
#endif

int main() {
  velmar::app::RunOptions options;
#ifdef VELMAR_DESKTOP
  options.desktop_window = velmar::platform::NewGtkDesktopWindow;
#endif
  const int code = velmar::app::runMain(options);
  // The armed steps have released everything; a task that is somehow still running must not meet
  // the destroyed statics of an ordinary exit.
  std::fflush(nullptr);
  _exit(code);
}
