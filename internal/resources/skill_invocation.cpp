/*
 * Appends each part to one string, so an empty tool list or blank arguments leave no heading
 * behind.
 */
#include "internal/resources/skill_invocation.h"

#include "internal/base/text.h"

namespace velmar::resources {

std::string SkillInvocation(std::string_view arguments, const SkillEntry& skill) {
  std::string block = "[skill: " + skill.Name + "]";
  if (!skill.AllowedTools.empty()) {
    block += "\n[Allowed tools: ";
    for (size_t i = 0; i < skill.AllowedTools.size(); ++i) block += (i == 0 ? "" : ", ") + skill.AllowedTools[i];
    block += "]";
  }
  if (const std::string_view args = base::TrimSpace(arguments); !args.empty()) {
    block += "\n[Arguments]\n" + std::string(args);
  }
  // The blank line is added even when the trimmed instructions are empty; the block then ends in
  // two newlines.
  return block + "\n\n" + std::string(base::TrimSpace(skill.MarkdownContent));
}

}  // namespace velmar::resources
