// Skills: folders holding a "SKILL.md" (a front-matter header over instructions for one kind of
// task, often with scripts and reference files beside it). This file reads one skill folder, or
// all skill folders of one root on disk or in the embedded tree, into SkillEntry records, and turns
// an entry into the SkillOption that the user may pick.
//
// Keys of "SKILL.md" (first non-empty spelling wins): "name" (else the folder's name);
// "description", "when_to_use", "when-to-use"; "when_to_use", "when-to-use" for WhenToUse;
// "allowed-tools", "allowed_tools", "allowedTools" (a list; every comma splits, also one inside
// parentheses); "user-invocable", "user_invocable", "userInvocable" (default true);
// "disable-model-invocation", "disable_model_invocation", "disableModelInvocation" (default false).
// Other keys are ignored. No key is required.
//
// Thread-safety: pure functions; nothing is cached and nothing is written.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/resources/embedded_files.h"

namespace velmar::resources {

inline constexpr std::string_view kSkillSourceProject = "project";
inline constexpr std::string_view kSkillSourceUser = "user";
inline constexpr std::string_view kSkillSourceBuiltin = "builtin";
// Followed by the plugin ID.
inline constexpr std::string_view kSkillSourcePluginPrefix = "plugin:";
// The published long-term memory's skills ("memory:<name>"): the company's own procedures, which
// every agent may use whatever its toolbox grants.
inline constexpr std::string_view kSkillSourceMemory = "memory";

// The skill file inside a skill folder.
inline constexpr std::string_view kSkillFileName = "SKILL.md";

// One choice of the chat composer's "/" menu.
struct SkillOption {
  std::string Name;
  std::string Label;
  std::string Description;
  std::string Source;
  std::string SourceLabel;
  bool UserInvocable = false;
  bool DisableModelInvocation = false;

  bool operator==(const SkillOption&) const = default;
};

constexpr auto JsonFields(std::type_identity<SkillOption>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &SkillOption::Name),
                    JsonField("label", &SkillOption::Label),
                    JsonField("description", &SkillOption::Description),
                    JsonField("source", &SkillOption::Source),
                    JsonField("sourceLabel", &SkillOption::SourceLabel),
                    JsonField("userInvocable", &SkillOption::UserInvocable),
                    JsonField("disableModelInvocation", &SkillOption::DisableModelInvocation)};
}

// One discovered skill.
struct SkillEntry {
  std::string Name;  // plugin skills carry "<plugin ID>:" in front
  std::string Description;
  std::string WhenToUse;
  std::vector<std::string> AllowedTools;  // tool patterns, as written in the file
  bool UserInvocable = true;
  bool DisableModelInvocation = false;
  std::string MarkdownContent;  // the body of SKILL.md, trimmed
  // An absolute disk path for disk skills; "bundled_skills/<folder>" for the program's own skills,
  // which names no folder on disk.
  std::string SkillDir;
  std::string Source;  // "project", "user", "builtin", "plugin:<ID>" or "memory"

  // Whether every agent may use the skill, whatever its toolbox grants (the memory's skills).
  bool ForEveryAgent() const { return Source == kSkillSourceMemory; }

  // The option offered to the user: the name as name and label, "个人", "系统" or "项目" as the
  // source label of a user, built-in or project skill, else the source itself.
  SkillOption Option() const;

  bool operator==(const SkillEntry&) const = default;
};

constexpr auto JsonFields(std::type_identity<SkillEntry>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("name", &SkillEntry::Name),
                    JsonField("description", &SkillEntry::Description),
                    JsonField("whenToUse", &SkillEntry::WhenToUse, kEmpty),
                    JsonField("allowedTools", &SkillEntry::AllowedTools, kEmpty),
                    JsonField("userInvocable", &SkillEntry::UserInvocable),
                    JsonField("disableModelInvocation", &SkillEntry::DisableModelInvocation),
                    JsonField("markdownContent", &SkillEntry::MarkdownContent),
                    JsonField("skillDir", &SkillEntry::SkillDir),
                    JsonField("source", &SkillEntry::Source)};
}

// Reads folder/SKILL.md. SkillDir is the folder as passed and Source the source as passed. Fails
// with the read failure of SKILL.md (so a folder without one is no skill), or with kErrInvalid when
// neither the file nor the folder's name gives a name.
base::Result<SkillEntry> LoadSkillEntry(const std::string& folder, std::string_view source);

// The skills of the folders directly inside root, in name order; folders that are no valid skill
// are passed over and files in root ignored. Fails only when root cannot be listed.
base::Result<std::vector<SkillEntry>> ScanSkillDir(const std::string& root, std::string_view source);

// The same over a folder of the embedded tree ("bundled_skills"); SkillDir is root + "/" + the
// folder's name.
base::Result<std::vector<SkillEntry>> ScanEmbeddedSkillDir(const EmbeddedFS& fs, std::string_view root,
                                                           std::string_view source);

}  // namespace velmar::resources
