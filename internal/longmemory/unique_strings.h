// The one normal form of a list of IDs in long-term memory: each trimmed, empty ones dropped,
// repeats dropped, sorted by byte order.
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <vector>

namespace velmar::longmemory {

std::vector<std::string> uniqueStrings(const std::vector<std::string>& values);

}  // namespace velmar::longmemory
