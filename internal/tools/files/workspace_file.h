// How the file tools replace a file of the user's: never half written.
//
// The new content goes to a temporary file in the same folder, is flushed to disk and then renamed
// over the old file, so the file holds its whole old content or its whole new content, whatever
// fails (a full disk, a file-size limit, a crash). An existing file keeps its permission bits; a new
// one gets 0644.
//
// Errors: the operating system's ("open /a/.b.txt.tmp-Xy12ab: permission denied").
// Thread-safety: two replacements of one path race as two renames do; each leaves a whole file.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::tools::files {

base::Status replaceWorkspaceFile(const std::string& path, std::string_view content);

}  // namespace velmar::tools::files
