/*
 * Finds the skills of installed plugins by listing the folders under a process-wide root and
 * scanning the "skills" folder in each. SetPluginSkillRoot has to run first, since discovery
 * without a root gives an empty list. The overload without arguments copies the root, then calls
 * the other one per plugin, and that one labels the entries with the plugin's ID. A folder that
 * cannot be read adds nothing and does not stop the rest.
 */
#include "internal/resources/plugin_skills.h"

#include <mutex>
#include <shared_mutex>

#include "internal/base/text.h"
#include "internal/resources/disk_files.h"

namespace velmar::resources {
namespace {

constexpr std::string_view kPluginSkillsFolder = "skills";

struct PluginRoot {
  std::shared_mutex mu;  // guards path: written once at start-up, read by every discovery
  std::string path;
};

PluginRoot& Root() {
  static PluginRoot root;
  return root;
}

}  // namespace

void SetPluginSkillRoot(std::string_view path) {
  // Cleaning happens before the lock is taken, so readers wait only for the move.
  std::string clean = CleanPath(base::TrimSpace(path));
  PluginRoot& root = Root();
  std::unique_lock lock(root.mu);
  root.path = std::move(clean);
}

std::string PluginSkillRoot() {
  PluginRoot& root = Root();
  std::shared_lock lock(root.mu);
  return root.path;
}

std::vector<SkillEntry> DiscoverPluginSkillEntries(const std::string& plugin_dir,
                                                   std::string_view plugin_id) {
  const std::string id(base::TrimSpace(plugin_id));
  if (id.empty()) return {};
  auto entries =
      ScanSkillDir(JoinPath({plugin_dir, kPluginSkillsFolder}), std::string(kSkillSourcePluginPrefix) + id);
  if (!entries) return {};
  const std::string prefix = id + ":";
  for (SkillEntry& entry : *entries) {
    // With the ID "git", "commit" becomes "git:commit", while a name already written "git:commit"
    // stays as it is.
    if (!entry.Name.starts_with(prefix)) entry.Name = prefix + entry.Name;
  }
  // entries is an lvalue, so without the move the whole vector would be copied.
  return std::move(*entries);
}

std::vector<SkillEntry> DiscoverPluginSkillEntries() {
  const std::string root = PluginSkillRoot();
  if (root.empty() || root == ".") return {};
  auto plugins = ReadDiskDir(root);
  if (!plugins) return {};
  std::vector<SkillEntry> out;
  for (const DirEntry& plugin : *plugins) {
    // ReadDiskDir reports an entry's own type, so a symbolic link to a plugin folder is passed
    // over here.
    if (!plugin.IsDir) continue;
    const std::string id(base::TrimSpace(plugin.Name));
    for (SkillEntry& entry : DiscoverPluginSkillEntries(JoinPath({root, id}), id))
      out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace velmar::resources
