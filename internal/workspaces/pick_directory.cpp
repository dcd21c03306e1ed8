/*
 * Works out an existing folder for the dialog to open in, falling back to the home folder, and
 * passes it with the title to the platform's picker.
 */
#include "internal/workspaces/pick_directory.h"

#include <sys/stat.h>

#include <optional>

#include "internal/base/path.h"
#include "internal/config/env.h"
#include "internal/platform/working_folder.h"

namespace velmar::workspaces {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The proposal as an absolute path, or nothing when the working folder is gone.
std::optional<std::string> Absolute(std::string_view proposal) {
  if (proposal.starts_with('/')) return base::CleanPath(proposal);
  auto cwd = platform::WorkingFolder();
  if (!cwd) return std::nullopt;
  return base::JoinPath({*cwd, proposal});
}

}  // namespace

std::string initialPickerPath(std::string_view proposal) {
  // An empty proposal skips resolution, which would otherwise join it to the working folder
  // instead of falling back to home.
  if (!proposal.empty()) {
    if (std::optional<std::string> abs = Absolute(proposal); abs && IsFolder(*abs)) return *abs;
  }
  std::optional<std::string> home = config::UserHomeDir();
  return home ? *home : ".";
}

base::Result<std::string> PickDirectory(const base::Context& ctx, platform::FolderPicker& picker,
                                        std::string_view proposal) {
  // The picker's result, error or cancellation goes back to the caller unchanged.
  return picker.PickFolder(
      ctx, {.title = std::string(kPickerTitle), .initial_folder = initialPickerPath(proposal)});
}

}  // namespace velmar::workspaces
