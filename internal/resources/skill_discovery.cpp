/*
 * Gathers skills from the disk roots, then the embedded tree, then the plugins, into one list. A
 * set of source and name keys spans all three steps and lets the first arrival win, so precedence
 * rests on the order of the keep calls. DiscoverSkills runs the same search and turns the entries
 * a user may pick into options.
 */
#include "internal/resources/skill_discovery.h"

#include <set>

#include "internal/resources/embedded_files.h"
#include "internal/resources/plugin_skills.h"

namespace velmar::resources {
namespace {

constexpr std::string_view kBundledSkillsRoot = "bundled_skills";

}  // namespace

base::Result<std::vector<SkillEntry>> DiscoverSkillEntries(std::string_view workspace,
                                                           const SkillEnvironment& env) {
  VELMAR_ASSIGN_OR_RETURN(const std::string abs, ResolveWorkspace(workspace, env));

  std::vector<SkillEntry> out;
  std::set<std::string> taken;  // source + ":" + name
  auto keep = [&](std::vector<SkillEntry>& entries) {
    for (SkillEntry& entry : entries) {
      // insert tells whether the key was new, so a second "project:lint" is dropped while
      // "user:lint" still gets in.
      if (taken.insert(entry.Source + ":" + entry.Name).second) out.push_back(std::move(entry));
    }
  };

  for (const ResourceSource& root : SkillSources(abs, env)) {
    // A root that cannot be scanned gives a failed result, and the loop goes on with the next.
    if (auto entries = ScanSkillDir(root.Path, root.Kind)) keep(*entries);
  }
  if (auto entries = ScanEmbeddedSkillDir(Bundled(), kBundledSkillsRoot, kSkillSourceBuiltin)) keep(*entries);
  std::vector<SkillEntry> plugin_entries = DiscoverPluginSkillEntries();
  keep(plugin_entries);
  return out;
}

base::Result<std::vector<SkillOption>> DiscoverSkills(std::string_view workspace,
                                                      const SkillEnvironment& env) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<SkillEntry> entries, DiscoverSkillEntries(workspace, env));
  std::vector<SkillOption> out;
  for (const SkillEntry& entry : entries) {
    if (entry.UserInvocable && !entry.DisableModelInvocation) out.push_back(entry.Option());
  }
  return out;
}

}  // namespace velmar::resources
