// Where the grep tool's ripgrep comes from: a program named "rg" on the search path, else the copy
// the program carries for its platform, written once into the user's cache folder. This build
// carries none for Linux, so without "rg" on the search path grep searches with its own walk.
//
// Thread-safety: ripgrepPath settles once per process, safely when several calls start together.
#pragma once

#include <optional>
#include <string>

#include "internal/base/result.h"

namespace velmar::tools::files {

// The ripgrep program for this process, settled on the first call and never retried; nullopt when
// there is none.
const std::optional<std::string>& ripgrepPath();

// Writes the carried ripgrep into the cache folder and returns its path; on this platform it fails
// with "embedded ripgrep is not available for linux/amd64" (the running system and processor).
base::Result<std::string> extractEmbeddedRipgrep();

}  // namespace velmar::tools::files
