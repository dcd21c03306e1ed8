/*
 * Asks the kernel for the current folder and copies the answer into a string.
 */
#include "internal/platform/working_folder.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "internal/base/os_error.h"
#include "internal/platform/atomic_file.h"

namespace velmar::platform {

base::Result<std::string> WorkingFolder() {
  char cwd[PATH_MAX];
  // A path that does not fit the buffer fails with ERANGE instead of being cut short.
  if (::getcwd(cwd, sizeof cwd) == nullptr) return base::Fail(base::OSError("getwd", "", errno));
  return std::string(cwd);
}

}  // namespace velmar::platform
