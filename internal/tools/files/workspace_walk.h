// Walking a folder's tree for the search and listing tools.
//
// Entries are visited depth first, each folder's entries in byte order of their names, a folder
// before what it holds. Symbolic links are visited as themselves and never followed, so a walk
// stays below its root. Folders that cannot be read (permissions, a path past PATH_MAX) are passed
// over silently.
//
// Thread-safety: a pure function of the file system.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::tools::files {

struct WalkEntry {
  const std::string& path;   // root joined with relative
  std::string_view relative;  // below the root, with "/" separators
  bool folder = false;       // a folder itself, not a link to one
};

enum class WalkNext { kContinue, kStop };

// Visits every entry below root (not root itself) until visit answers kStop. Fails only when root
// itself cannot be opened ("open /x: permission denied").
base::Status walkWorkspaceTree(const std::string& root, const std::function<WalkNext(const WalkEntry&)>& visit);

}  // namespace velmar::tools::files
