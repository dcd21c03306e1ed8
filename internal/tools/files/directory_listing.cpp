/*
 * Formats a folder's tree as text, leaving the walk to walkWorkspaceTree and collecting names in
 * its callback.
 */
#include "internal/tools/files/directory_listing.h"

#include <algorithm>
#include <vector>

#include "internal/tools/files/file_tool_path.h"
#include "internal/tools/files/workspace_walk.h"

namespace velmar::tools::files {

base::Result<std::string> renderWorkspaceDirectoryListing(const std::string& root, const std::string& folder) {
  std::vector<std::string> names;
  VELMAR_TRY(walkWorkspaceTree(folder, [&](const WalkEntry& entry) {
    // Tested before adding, so the 201st entry stops the walk and is not kept.
    if (names.size() >= kMaxListedEntries) return WalkNext::kStop;
    names.push_back(renderFileToolPath(root, entry.path) + (entry.folder ? "/" : ""));
    return WalkNext::kContinue;
  }));
  // Sorting follows the cut, so the limit keeps the first entries walked, not the first by name.
  std::ranges::sort(names);

  std::string text = "这是目录，不是文件。请继续 read 下面的具体文件路径；目录本身不会返回文件内容。";
  if (names.empty()) return text + "\n目录为空。";
  for (const std::string& name : names) text += "\n- " + name;
  if (names.size() >= kMaxListedEntries) text += "\n仅显示前 " + std::to_string(kMaxListedEntries) + " 项。";
  return text;
}

}  // namespace velmar::tools::files
