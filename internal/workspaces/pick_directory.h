// Choosing a workspace folder in the desktop's folder dialog, opened where the client proposes.
//
// Errors: the picker's own (the dialog cannot be shown); a cancelled dialog is no error.
// Thread-safety: PickDirectory may run on many threads at once, each with a dialog of its own.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/platform/folder_picker.h"

namespace velmar::workspaces {

// The dialog's title.
inline constexpr std::string_view kPickerTitle = "选择工作区目录";

// Where the dialog opens for a proposed folder: the proposal made absolute (a relative one against
// the working folder) when it names an existing folder, else the user's home folder, else ".".
std::string initialPickerPath(std::string_view proposal);

// The folder the user chose in the picker's dialog, opened at initialPickerPath(proposal), or ""
// when they cancelled. Waits as long as the dialog is open, or until ctx ends.
base::Result<std::string> PickDirectory(const base::Context& ctx, platform::FolderPicker& picker,
                                        std::string_view proposal);

}  // namespace velmar::workspaces
