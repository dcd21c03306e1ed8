// The official plugin packages built into the program: the ".zip" files of the embedded folder
// "official" by file name. As built the folder holds only a placeholder, so the table is empty.
// Thread-safety: a pure function over read-only embedded data.
#pragma once

#include <map>
#include <span>
#include <string>

#include "internal/resources/embedded_files.h"

namespace velmar::plugins {

using resources::EmbeddedFileEntry;

// The generated table of the folder "official" (paths "official/<file>").
std::span<const EmbeddedFileEntry> OfficialPackageFiles();

std::map<std::string, std::string> embeddedOfficialPackages();

}  // namespace velmar::plugins
