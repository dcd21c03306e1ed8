// The line search of one memory file (one step of Manager::SearchMemoryFiles): the lines that hold
// a query, each with two lines of context either side and the rollouts behind it. The file is read
// in pieces and never held whole, so a handbook of any size is searched; what stays in memory is one
// piece, the two lines before the current one and the matches collected.
//
// A line longer than kMaxSearchedLineBytes is cut there for its snippet: the cut line ends with
// kCutLineMarker and is counted in CutLines, so the caller can say so. It is still searched whole.
//
// Errors: the open's or read's failure as the system words it; "长期记忆文件无效或过大: <path>" for
// anything but a plain file; "长期记忆文件不是文本: <path>" for a file with a zero byte before
// the search stops.
// Thread-safety: a pure function of the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/extensions/memory_records.h"

namespace velmar::longmemory {

inline constexpr size_t kMaxSearchedLineBytes = 2097152;
inline constexpr std::string_view kCutLineMarker = "…[行过长，已截断]";

struct FileLineSearch {
  std::string RelativePath;  // the normalised path, which decides the rollouts behind a line
  std::string FullPath;      // for errors
  std::string LoweredQuery;  // in lower case (unicodeLower), not empty
  size_t Limit = 0;          // the search stops once Matches holds that many
  std::vector<extensions::MemoryInspectionMatch> Matches;
  std::vector<int64_t> CutLines;  // 1-based numbers of the lines cut in a snippet
};

// Reads the regular file at search.FullPath (not through a symbolic link) to its end or until
// search.Limit matches are complete, appending them to search.Matches in line order.
base::Status searchMemoryFile(FileLineSearch& search);

}  // namespace velmar::longmemory
