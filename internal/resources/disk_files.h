// The small set of file-system operations skill discovery needs, with the path rules it relies on:
// "/"-separated paths cleaned lexically (repeated separators, "." and "name/.." elements removed,
// no trailing separator), and operating-system failures turned into error values.
// Thread-safety: pure functions; the disk itself may change between calls.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/resources/embedded_files.h"

namespace velmar::resources {

// The shortest path naming the same file by lexical processing alone; "." for an empty path.
std::string CleanPath(std::string_view path);
// The non-empty elements joined with "/" and cleaned; "" when all are empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);
// The cleaned path without its last element ("/" stays "/", a bare name gives ".").
std::string DirName(std::string_view path);
// The last element of the cleaned path ("/" for the root, "." for an empty path).
std::string BaseName(std::string_view path);
bool IsAbsPath(std::string_view path);

// Whether a folder exists at the path (symbolic links followed).
bool IsDirectory(const std::string& path);
// The whole content of a file; the error reads "open <path>: <system message>".
base::Result<std::string> ReadDiskFile(const std::string& path);
// The entries of a folder sorted by name in byte order. IsDir tells the entry's own type: a
// symbolic link is not a folder, whatever it points to.
base::Result<std::vector<DirEntry>> ReadDiskDir(const std::string& path);

}  // namespace velmar::resources
