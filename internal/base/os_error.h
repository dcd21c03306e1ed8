// The operating system's errors as the system reports them: "lstat /a/file/b: not a directory",
// the way the C library words errno, so a message reads the same whichever package met the failure.
// Thread-safety: a pure function (strerror's text for the current locale).
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace velmar::base {

// "op path: reason" with the OS's text for errno err, its first letter lower-cased ("op: reason"
// without a path).
Error OSError(std::string_view op, const std::string& path, int err);

}  // namespace velmar::base
