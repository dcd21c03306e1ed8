// Memory skills: reusable procedures that the phase-two agent may write under a generation's
// "skills" folder, one folder each, and that recall offers to agents. Each is checked against
// strict rules before it is kept:
// - the folder's name is its own safe name (lower-case letters, digits, single inner hyphens);
// - files at its top level, or below "references", "templates", "examples" or "scripts" only;
//   no link, no file over 262144 bytes, no more than 1048576 bytes in all, no zero byte;
// - scripts (files under "scripts") end in ".py", ".sh" or ".js" (any case) and then the front
//   matter must forbid the model to invoke the skill; scripts are never run;
// - "SKILL.md" opens with a YAML front matter naming the folder, a description, the scope
//   ("project" with its workspace, or "boss_preference") and the rollouts it rests on, each one
//   known; a project skill cites rollouts of its own workspace only, a boss preference only
//   rollouts with the chairman's own words.
// An invalid skill never fails a load: it becomes a warning, and with quarantine on its folder is
// deleted, so it is missing from the generation.
//
// Errors: loadMemorySkills fails only when the skills folder cannot be listed or an invalid
// skill cannot be deleted ("隔离无效记忆 Skill <name> 失败: <cause>"). The reasons of the
// warnings are the texts of validateMemorySkill, listed in its definition.
// Thread-safety: functions of the file system; phase two holds its lease while quarantining.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/longmemory/rollout.h"

namespace velmar::longmemory {

struct MemorySkill {
  std::string Name;         // the folder's name
  std::string Description;  // trimmed
  std::string Scope;        // kScopeProject or kScopeBossPreference
  std::string WorkspacePath;
  std::vector<std::string> SourceRolloutIDs;  // trimmed, unique, sorted
  bool UserInvocable = true;
  bool DisableModelInvocation = false;
  std::string Directory;  // the skill folder's path

  bool operator==(const MemorySkill&) const = default;
};

// The front matter of a skill's SKILL.md; other keys are ignored.
struct memorySkillFrontmatter {
  std::string Name;
  std::string Description;
  std::string MemoryScope;
  std::string MemoryWorkspace;
  std::vector<std::string> MemorySourceRolloutIDs;
  std::optional<bool> UserInvocable;  // absent: true
  bool DisableModelInvocation = false;
};

constexpr auto JsonFields(std::type_identity<memorySkillFrontmatter>) {
  using base::JsonField;
  using F = memorySkillFrontmatter;
  return std::tuple{JsonField("name", &F::Name),
                    JsonField("description", &F::Description),
                    JsonField("memory-scope", &F::MemoryScope),
                    JsonField("memory-workspace", &F::MemoryWorkspace),
                    JsonField("memory-source-rollout-ids", &F::MemorySourceRolloutIDs),
                    JsonField("user-invocable", &F::UserInvocable),
                    JsonField("disable-model-invocation", &F::DisableModelInvocation)};
}

// An entry of the skills folder that was set aside, and why.
struct memorySkillWarning {
  std::string Name;
  std::string Reason;

  bool operator==(const memorySkillWarning&) const = default;
};

struct MemorySkillLoad {
  std::vector<MemorySkill> Skills;  // by name
  std::vector<memorySkillWarning> Warnings;
};

// The front matter between a first line "---" and the next "---" line: "缺少 YAML frontmatter",
// "YAML frontmatter 未闭合", or the YAML decoder's error.
base::Result<memorySkillFrontmatter> parseMemorySkillFrontmatter(const std::string& text);

// One entry of a skills folder (skill_path is its path, entry its name) against the rollouts it
// may cite.
base::Result<MemorySkill> validateMemorySkill(const std::string& skill_path, const std::string& entry,
                                              const std::map<std::string, Rollout>& rollouts);

// The valid skills of a skills folder; a missing folder holds none.
base::Result<MemorySkillLoad> loadMemorySkills(const std::string& skills_folder,
                                               const std::map<std::string, Rollout>& rollouts,
                                               bool quarantine);

}  // namespace velmar::longmemory
