// Skill archives: the ZIP form in which a skill is imported or bought, and the one installer that
// unpacks such an archive into a skill folder.
//
// An archive holds 1 to 512 entries. Entry names count "\" as "/" and are trimmed; a name that
// begins with "/", holds ":" or has a ".." segment is unsafe and refuses the whole archive; the
// rest are cleaned (repeated "/" and "." segments dropped) and land relative to the skill folder.
// A folder entry is a folder; every other entry (a symbolic link included) is a plain file with its
// entry's permission bits (less the umask), or 0644 when it has none. A file "SKILL.md" must sit at
// the archive's root, and no file may exceed 10 MiB, as declared or as read. All files together may
// unpack to at most 64 MiB (plugins::UnpackBudget), counted as they are written: "技能包解压后超过
// 64MB" otherwise.
//
// Installing never leaves a half-written skill: the files are gathered in a hidden folder beside
// the target (".<name>.tmp-XXXXXX") that is renamed to the target in one step, a rename that never
// replaces anything already there; every failure removes that folder.
//
// Errors carry the text the user sees ("技能包包含不安全路径：<name>", ...).
// Thread-safety: pure functions of their arguments and the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::api::skills {

inline constexpr size_t kMaxSkillArchiveEntries = 512;
inline constexpr size_t kMaxSkillFileBytes = size_t{10} << 20;

// 1 to 128 ASCII characters, the first a letter or digit, the others letters, digits, ".", "_" or
// "-".
bool isSkillSlug(std::string_view text);

// The "name" of SKILL.md's front matter, unquoted; "" when there is none.
std::string skillSlugFromMarkdown(std::string_view markdown);

// The slug that the root SKILL.md of the archive names.
base::Result<std::string> skillSlugFromZip(std::string_view archive);

// Unpacks the archive into target, which must not exist yet; its parent is created when missing.
base::Status installSkillZipArchive(std::string_view archive, const std::string& target);

}  // namespace velmar::api::skills
