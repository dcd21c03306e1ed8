// Lexical path handling with "/" as the separator, as the settings' default paths are built.
// Thread-safety: pure functions.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmar::base {

// The shortest path naming the same file by lexical processing alone: repeated separators and "."
// elements dropped, each "name/.." pair removed, ".." at the root dropped, no trailing separator.
// An empty path gives ".".
std::string CleanPath(std::string_view path);

// The non-empty elements joined with "/" and cleaned; "" when every element is empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);

}  // namespace velmar::base
