// The process's working folder, against which relative paths from outside are made absolute.
// Thread-safety: safe from any thread; the folder changes only if someone calls chdir.
#pragma once

#include <string>

#include "internal/base/result.h"

namespace velmar::platform {

// The absolute path of the working folder, as the kernel names it; "getwd: no such file or
// directory" when the folder has been removed.
base::Result<std::string> WorkingFolder();

}  // namespace velmar::platform
