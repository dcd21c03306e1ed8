/*
 * Lists a folder completely, sorts it, then visits each entry and descends into the folders among
 * them. A stop travels back up the recursion as false, while an unreadable folder below the root
 * only ends its own branch.
 */
#include "internal/tools/files/workspace_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "internal/base/os_error.h"

namespace velmar::tools::files {
namespace {

struct Child {
  std::string name;
  bool folder = false;
};

// The folder's entries in byte order, or false with errno set when it cannot be read.
bool ReadFolder(const std::string& folder, std::vector<Child>& children) {
  // The stream closes on return, before Walk descends, so a deep tree does not pile up open
  // descriptors.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (dir == nullptr) return false;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder_entry = entry->d_type == DT_DIR;
    // Some file systems leave the type unknown. lstat keeps a link to a folder from counting as
    // one, and an entry it cannot examine is visited as a non-folder.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder_entry = ::lstat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    children.push_back({entry->d_name, folder_entry});
  }
  std::ranges::sort(children, {}, &Child::name);
  return true;
}

// Adds no second slash: "/" and "a" give "/a", and an empty base gives just the name.
std::string Joined(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += name;
  return out;
}

// False once visit asked to stop.
bool Walk(const std::string& folder, const std::string& relative, std::vector<Child> children,
          const std::function<WalkNext(const WalkEntry&)>& visit) {
  for (const Child& child : children) {
    const std::string path = Joined(folder, child.name);
    const std::string below = relative.empty() ? child.name : relative + "/" + child.name;
    // WalkEntry only refers to these two local strings, so a visitor must copy what it wants to
    // keep.
    if (visit(WalkEntry{path, below, child.folder}) == WalkNext::kStop) return false;
    if (!child.folder) continue;
    std::vector<Child> grandchildren;
    if (ReadFolder(path, grandchildren) && !Walk(path, below, std::move(grandchildren), visit)) return false;
  }
  return true;
}

}  // namespace

base::Status walkWorkspaceTree(const std::string& root, const std::function<WalkNext(const WalkEntry&)>& visit) {
  std::vector<Child> children;
  if (!ReadFolder(root, children)) return base::Fail(base::OSError("open", root, errno));
  // The result is ignored because a stop asked for by the visitor is still success.
  Walk(root, "", std::move(children), visit);
  return base::Ok();
}

}  // namespace velmar::tools::files
