// ZenityFolderPicker: the folder picker of Linux desktops, the GTK folder dialog that zenity (found
// on the search path) shows on the display named by the environment (DISPLAY, WAYLAND_DISPLAY).
//
// zenity leaves with status 0 and the chosen folder on standard output, or with status 1 both when
// the user cancelled and when it could not open the display; only the second says so on standard
// error, which tells them apart.
//
// Errors: `exec: "zenity": executable file not found in $PATH`, "zenity: cannot open display: :0",
// or for any other failure "zenity: " and its exit status ("zenity: exit status 255").
// Thread-safety: PickFolder may run on many threads at once.
#pragma once

#include <string>
#include <vector>

#include "internal/platform/folder_picker.h"

namespace velmar::platform {

class ZenityFolderPicker final : public FolderPicker {
 public:
  // env_overrides: "NAME=value" entries laid over this process's environment for zenity (a test's
  // own display and home).
  explicit ZenityFolderPicker(std::vector<std::string> env_overrides = {})
      : env_overrides_(std::move(env_overrides)) {}

  base::Result<std::string> PickFolder(const base::Context& ctx, const FolderPickerRequest& request) override;

 private:
  std::vector<std::string> env_overrides_;
};

}  // namespace velmar::platform
