// Skills contributed by installed plugins: each plugin folder under the plugin-skill root
// ("<state>/plugins/installed/<plugin ID>") may hold a "skills" folder of skill folders. Their
// entries carry the source "plugin:<ID>" and names prefixed "<ID>:" (once).
//
// The plugin-skill root is one process-wide folder path, empty until the plugin service sets it at
// start-up. Thread-safety: the root is read and written under one reader/writer lock; discovery
// copies it and releases the lock before touching the disk. Every other function is pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/resources/skill_entry.h"

namespace velmar::resources {

// Stores the path trimmed of white space and cleaned (an empty path becomes ".", which stands for
// no root).
void SetPluginSkillRoot(std::string_view path);
std::string PluginSkillRoot();

// The skills of one plugin folder. Empty for a blank ID or an unreadable "skills" folder.
std::vector<SkillEntry> DiscoverPluginSkillEntries(const std::string& plugin_dir, std::string_view plugin_id);

// The skills of every plugin folder under the plugin-skill root, plugins in name order; empty when
// no root is set or it cannot be listed.
std::vector<SkillEntry> DiscoverPluginSkillEntries();

}  // namespace velmar::resources
