// The check of an installed plugin's files before its programs run again: its "checksums.json"
// must still be the list verified at installation (the record's digest), and every file it lists
// must still hold the bytes listed. A program changed or damaged after installation is never
// started. The signature is not checked again: it was when the package was installed, and a
// build with another publisher key must not disable what an earlier build installed. Files the
// plugin added itself (not listed) are not looked at.
// Thread-safety: reads files only.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::plugins {

// Fails with a plain error naming the first file that does not match.
base::Status verifyInstalledFiles(const std::string& folder, std::string_view digest);

}  // namespace velmar::plugins
