/*
 * Hands the whole replacement to the platform's atomic writer; 0644 matters only when path does
 * not exist yet.
 */
#include "internal/tools/files/workspace_file.h"

#include "internal/platform/atomic_file.h"

namespace velmar::tools::files {

base::Status replaceWorkspaceFile(const std::string& path, std::string_view content) {
  return platform::WriteFileAtomic(path, content, platform::AtomicWriteOptions{.mode = 0644, .keep_existing_mode = true});
}

}  // namespace velmar::tools::files
