// Skill discovery: every skill available to a workspace, in precedence order, and the subset the
// user may pick.
//
// Order: the roots of SkillSources (project folders nearest first, the user's folder, the
// "bundled_skills" folders on disk), then the program's own embedded skills ("builtin"), then the
// skills of installed plugins. Under one source the first entry of a name wins (a nearer project
// folder over a farther one, a built-in folder on disk over the program's own copy); the same name
// under two sources gives two entries. Callers that look a name up take the first entry.
//
// Nothing is cached: every call tests the ancestor folders, lists every root and reads every
// SKILL.md. Unreadable roots, folders without SKILL.md and invalid skills are passed over silently.
//
// Thread-safety: any thread may discover at any time; concurrent changes on disk are seen or not.
#pragma once

#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/resources/skill_entry.h"
#include "internal/resources/skill_roots.h"

namespace velmar::resources {

// Fails only when the workspace path cannot be made absolute (an empty path means the working
// folder).
base::Result<std::vector<SkillEntry>> DiscoverSkillEntries(
    std::string_view workspace, const SkillEnvironment& env = OsSkillEnvironment());

// The options of the entries that the user may invoke and the model is not barred from, in entry
// order.
base::Result<std::vector<SkillOption>> DiscoverSkills(std::string_view workspace,
                                                      const SkillEnvironment& env = OsSkillEnvironment());

}  // namespace velmar::resources
