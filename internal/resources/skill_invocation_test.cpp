/*
 * Pins the exact text of the block, once with every part present and once with only a name and
 * instructions.
 */
#include "internal/resources/skill_invocation.h"

#include <gtest/gtest.h>

namespace velmar::resources {
namespace {

TEST(SkillInvocationTest, HeadsTheInstructionsWithTheSkillItsToolsAndTheArguments) {
  const SkillEntry skill{.Name = "x", .AllowedTools = {"read", "grep"}, .MarkdownContent = "\n<instructions>\n"};
  EXPECT_EQ(SkillInvocation(" a b \n", skill), "[skill: x]\n[Allowed tools: read, grep]\n[Arguments]\na b\n\n<instructions>");
}

TEST(SkillInvocationTest, LeavesOutWhatIsEmpty) {
  // Two spaces of arguments trim to nothing, so no arguments heading appears.
  EXPECT_EQ(SkillInvocation("  ", SkillEntry{.Name = "x", .MarkdownContent = "do it"}), "[skill: x]\n\ndo it");
}

}  // namespace
}  // namespace velmar::resources
