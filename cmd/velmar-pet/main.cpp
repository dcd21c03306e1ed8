// velmar-pet: the executive assistant in a small always-on-top window, talking to the main program
// at --server over its local HTTP API. One pet per main-program address (instance_lock.h).
#include <gio/gio.h>
#include <unistd.h>

#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/velmar-pet/command_line.h"
#include "cmd/velmar-pet/gtk_pet_shell.h"
#include "cmd/velmar-pet/instance_lock.h"
#include "cmd/velmar-pet/pet_app.h"
#include "cmd/velmar-pet/pet_page.h"
#include "internal/base/text.h"

namespace {

// "2006/01/02 15:04:05 text" on standard error.
void logLine(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  // Filled by localtime_r rather than localtime, whose shared static buffer another thread could
  // overwrite.
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::cerr << stamp << ' ' << text << std::endl;
}

void openInBrowser(const std::string& uri) {
  GError* error = nullptr;
  // On FALSE, GLib has set error and the caller owns it, so it is freed here. A page that cannot
  // be opened is otherwise ignored.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) g_clear_error(&error);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmar;
  const pet::PetCommandLine command_line = pet::ParsePetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // A set exit code ends the program here. With 0 the message is the output asked for and goes to
  // standard output; with another code it is a complaint and goes to standard error.
  if (command_line.exit_code) {
    (*command_line.exit_code == 0 ? std::cout : std::cerr) << command_line.message;
    return *command_line.exit_code;
  }
  const std::string address(base::TrimSpace(command_line.server));

  const pet::InstanceLockHooks hooks = pet::SystemInstanceLockHooks();
  auto lock = pet::AcquirePetInstanceLock(address, hooks);
  if (!lock) {
    // A second start for the same address counts as success, so whoever launched it sees exit code
    // 0.
    if (base::Is(lock.error(), pet::kErrPetAlreadyRunning)) {
      logLine("同一个 velmar 后端的桌宠已经运行：" + address);
      return 0;
    }
    logLine(lock.error().Text());
    return 1;
  }

  // Declared before app and so destroyed after it: the app's tasks call these lambdas into the
  // shell until the app's destructor has joined them.
  pet::GtkPetShell shell;
  pet::PetApp app({
      .server_url = address,
      .trace_path = hooks.base_folder() + "/velmar/desktop-pet-interaction.log",
      .screen_work_areas = [&shell] { return shell.ScreenWorkAreas(); },
      .mouse_position = [&shell] { return shell.MousePosition(); },
      .left_mouse_down = [&shell] { return shell.LeftMouseDown(); },
      .open_url = openInBrowser,
      .quit = [&shell] { shell.Quit(); },
  });
  if (auto ran = shell.Run(app, pet::NewPetAssetHandler(address)); !ran) {
    logLine(ran.error().Text());
    return 1;  // the lock file stays; the next pet takes it over
  }
  // Reached only when the shell's loop ended without an error.
  lock->Release();
  return 0;
}
