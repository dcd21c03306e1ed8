// Helpers shared by the loaders of the embedded Markdown resources.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/resources/embedded_files.h"

namespace velmar::resources {

// The paths of the files below root, sub-folders included, whose extension is exactly ".md", in
// byte order; empty when root does not exist.
std::vector<std::string> MarkdownFilesUnder(const EmbeddedFS& fs, std::string_view root);

// The last element of a "/"-separated path without its extension ("main" for "a/main.md").
std::string FileStem(std::string_view path);

}  // namespace velmar::resources
