/*
 * Lists what lies below a folder as text for the read tool. ReadEntries loads one folder in sorted
 * order, Collect goes down through the subfolders until the limit is reached, and the public
 * function sorts and formats the names.
 */
#include "internal/tools/directory_listing.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "internal/platform/atomic_file.h"
#include "internal/tools/file_tool_path.h"

namespace velmar::tools {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string path;
  bool folder = false;
};

// The folder's entries in byte order; false when the folder cannot be read.
bool ReadEntries(const std::string& folder, std::vector<Entry>& entries, std::error_code& ec) {
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    // A separate error code keeps one entry's failed status from ending the loop; that entry is
    // listed as a plain one.
    std::error_code status_ec;
    // symlink_status looks at the link itself, so a link to a folder is not entered and cannot
    // cause a cycle.
    const bool folder_entry = fs::is_directory(it->symlink_status(status_ec));
    entries.push_back({it->path().filename().string(), it->path().string(), !status_ec && folder_entry});
  }
  std::ranges::sort(entries, {}, &Entry::name);
  return true;
}

void Collect(const std::string& root, const std::vector<Entry>& entries, std::vector<std::string>& names) {
  for (const Entry& entry : entries) {
    if (names.size() >= kMaxListedEntries) return;
    names.push_back(renderFileToolPath(root, entry.path) + (entry.folder ? "/" : ""));
    if (!entry.folder) continue;
    std::vector<Entry> below;
    std::error_code ec;
    // A subfolder that cannot be opened keeps its own line and adds nothing below it.
    if (ReadEntries(entry.path, below, ec)) Collect(root, below, names);
  }
}

}  // namespace

base::Result<std::string> renderWorkspaceDirectoryListing(const std::string& root, const std::string& folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  if (!ReadEntries(folder, entries, ec)) return base::Fail(platform::OSError("open", folder, ec.value()));
  std::vector<std::string> names;
  Collect(root, entries, names);
  // Walk order differs from byte order of the full names: the walk gives "src/" before "src-a",
  // but "-" sorts before "/".
  std::ranges::sort(names);

  std::string text = "这是目录，不是文件。请继续 read 下面的具体文件路径；目录本身不会返回文件内容。";
  if (names.empty()) return text + "\n目录为空。";
  for (const std::string& name : names) text += "\n- " + name;
  if (names.size() >= kMaxListedEntries) text += "\n仅显示前 " + std::to_string(kMaxListedEntries) + " 项。";
  return text;
}

}  // namespace velmar::tools
