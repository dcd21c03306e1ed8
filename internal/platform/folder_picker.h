// The folder picker: the desktop's own dialog in which the user chooses a folder (a team's
// workspace, say).
//
// Implementations:
// - ZenityFolderPicker (zenity_folder_picker.h): the GTK dialog of zenity on the user's display,
//   which SystemFolderPicker() gives.
//
// Errors: a dialog that cannot be shown (no program, no display) comes back as an error saying so;
// a dialog the user cancelled is no error. A context that ends closes the dialog and gives the
// context's error.
//
// Thread-safety: every implementation may be called from any thread at any time; each call opens
// a dialog of its own.
#pragma once

#include <string>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::platform {

struct FolderPickerRequest {
  std::string title;           // the dialog's title
  std::string initial_folder;  // an existing folder: where the dialog opens
};

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;

  // Shows the dialog and waits, without a time-out, until the user closes it: the absolute path of
  // the folder chosen, or "" when the user cancelled.
  virtual base::Result<std::string> PickFolder(const base::Context& ctx,
                                               const FolderPickerRequest& request) = 0;

 protected:
  FolderPicker() = default;
  FolderPicker(const FolderPicker&) = default;
  FolderPicker& operator=(const FolderPicker&) = default;
};

// The picker of this machine's desktop, for the whole process; never destroyed.
FolderPicker& SystemFolderPicker();

}  // namespace velmar::platform
