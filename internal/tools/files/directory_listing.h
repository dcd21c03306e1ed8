// What the read tool answers for a folder: a note that it is a folder, then the paths below it.
//
// The folder's tree is walked depth first (each folder's entries in byte order, symbolic links not
// followed) until 200 entries are collected; entries that cannot be read are passed over. Names are
// shown by renderFileToolPath against the display root, folders with a trailing "/", sorted by
// bytes:
//
//   这是目录，不是文件。请继续 read 下面的具体文件路径；目录本身不会返回文件内容。
//   - src/
//   - src/main.cpp
//   仅显示前 200 项。                      (only when 200 entries are shown)
//
// An empty folder gives the first line and "目录为空。".
//
// Errors: the operating system's, when the folder itself cannot be opened.
// Thread-safety: a pure function of the file system.
#pragma once

#include <string>

#include "internal/base/result.h"

namespace velmar::tools::files {

inline constexpr size_t kMaxListedEntries = 200;

base::Result<std::string> renderWorkspaceDirectoryListing(const std::string& root, const std::string& folder);

}  // namespace velmar::tools::files
