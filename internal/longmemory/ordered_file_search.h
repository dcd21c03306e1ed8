// The line search over many memory files (Manager::SearchMemoryFiles): the files are searched by a
// few tasks at once, and the answer is the one a search of one file after the other gives. Reading
// thousands of rollout summaries is mostly waiting on the system's calls, which the tasks overlap.
//
// Errors: the context's error when it ends first; otherwise the failure of the first file, in
// order, that a search one file after the other would have reached before the limit.
// Thread-safety: a pure function of the file system; the tasks end before it returns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/longmemory/file_line_search.h"

namespace velmar::longmemory {

struct SearchedFile {
  std::string RelativePath;
  std::string FullPath;
};

// The searches of the files, in their order, up to the first with which the matches reach limit
// (all of them when they never do); each holds the file's matches, at most limit.
base::Result<std::vector<FileLineSearch>> searchFilesInOrder(const base::Context& ctx,
                                                             const std::vector<SearchedFile>& files,
                                                             const std::string& lowered_query, size_t limit);

}  // namespace velmar::longmemory
