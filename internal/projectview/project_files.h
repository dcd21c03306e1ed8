// The file side of the project view: the entries of a workspace folder and the preview of a file,
// as the file tree and the editor of the web UI show them.
//
// Errors: the file system's text ("open /ws/a.txt: permission denied").
// Thread-safety: pure functions over the file system.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::projectview {

// A preview holds at most this many bytes of a file.
inline constexpr size_t kProjectPreviewLimit = 262'144;

// One entry of a folder listing.
struct ProjectFileEntry {
  std::string Name;
  std::string Path;  // relative to the workspace, "/"-separated
  std::string Type;  // "directory" or "file"
  int64_t Size = 0;  // 0 for a folder
  base::Time ModifiedAt;
};

// The answer about one file or folder; the preview fields only for a file.
struct ProjectFilePayload {
  std::string Path;
  std::string Type;
  int64_t Size = 0;
  base::Time ModifiedAt;
  std::optional<std::string> Preview;
  std::optional<bool> Truncated;
  std::optional<bool> Binary;
};

struct ProjectFilePreview {
  std::string Text;        // "" for a binary file
  bool Truncated = false;  // the file is longer than kProjectPreviewLimit
  bool Binary = false;     // the previewed bytes hold a zero byte or are not UTF-8
};

// The first kProjectPreviewLimit bytes of the file. A preview cut at the limit drops a character
// that the cut split, so that long text is not taken for binary. Opening never blocks (a pipe in
// the workspace reads as empty).
base::Result<ProjectFilePreview> readProjectFilePreview(const std::string& path);

// The folder's entries (hidden ones included, links as themselves): folders first, then by name
// compared in lower case, then by name. An entry that vanishes while listed is left out.
// folder_rel is the folder's path relative to the workspace ("." for the workspace).
base::Result<std::vector<ProjectFileEntry>> listProjectDirectory(const std::string& folder_abs,
                                                                 const std::string& folder_rel);

// The payload fields that come from file information: type, size and modification time.
ProjectFilePayload projectFileInfo(const std::string& rel, const struct stat& st);

}  // namespace velmar::projectview
