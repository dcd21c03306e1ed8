#include "internal/tools/skills/invoke_skill_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/base/json.h"
#include "internal/toolapi/execution.h"
#include "tests/support/temp_dir.h"

namespace velmar::tools::skills {
namespace {

using resources::SkillEntry;

SkillEntry Skill(std::string name, std::vector<std::string> allowed = {}, std::string body = "<instructions>") {
  return {.Name = std::move(name), .AllowedTools = std::move(allowed), .MarkdownContent = std::move(body)};
}

toolapi::Execution Call(base::AnyJson arguments, std::vector<SkillEntry> skills,
                        std::vector<std::string> agent_skills, std::string agent_id = "p1") {
  toolapi::Execution execution;
  execution.Call = {.ID = "call-1", .Name = "invoke_skill"};
  for (auto& [key, value] : arguments.items()) execution.Call.Arguments[key] = value;
  execution.AgentConfig.ID = std::move(agent_id);
  execution.AgentConfig.Toolbox.Skills = std::move(agent_skills);
  execution.SkillEntries = std::move(skills);
  return execution;
}

TEST(InvokeSkillToolTest, LoadsTheSkillWithItsHeader) {
  const struct {
    const char* name;
    base::AnyJson arguments;
    SkillEntry skill;
    std::string want;
  } cases[] = {
      {"tools and arguments", {{"skill_name", " x "}, {"skill_args", " a b "}}, Skill("x", {"read", "grep"}),
       "[skill: x]\n[Allowed tools: read, grep]\n[Arguments]\na b\n\n<instructions>"},
      {"blank arguments add no section", {{"skill_name", "x"}, {"skill_args", "   "}}, Skill("x"),
       "[skill: x]\n\n<instructions>"},
      {"arguments that are no text are none", {{"skill_name", "x"}, {"skill_args", 5}}, Skill("x"),
       "[skill: x]\n\n<instructions>"},
      {"empty instructions end with the blank line", {{"skill_name", "x"}}, Skill("x", {}, "  \n"), "[skill: x]\n\n"},
  };
  for (const auto& c : cases) {
    auto got = InvokeSkillTool().Execute({}, Call(c.arguments, {c.skill}, {"*"}));
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->Content, c.want) << c.name;
    EXPECT_FALSE(got->IsError) << c.name;
    EXPECT_EQ(got->ToolCallID, "call-1") << c.name;
    EXPECT_EQ(got->Name, "invoke_skill") << c.name;
  }
}

TEST(InvokeSkillToolTest, RefusesWhatTheAgentMayNotLoad) {
  SkillEntry user_only = Skill("u");
  user_only.DisableModelInvocation = true;
  SkillEntry hidden = Skill("h");
  hidden.UserInvocable = false;
  const std::vector<SkillEntry> skills = {Skill("x"), Skill("z"), user_only, hidden};
  const struct {
    const char* name;
    base::AnyJson arguments;
    std::vector<std::string> agent_skills;
    std::string agent_id;
    std::string want;
  } cases[] = {
      {"unknown name", {{"skill_name", "y"}}, {"x", "z"}, "p1", R"(skill "y" not found; available skills: x, z)"},
      {"blank name", {{"skill_name", "  "}}, {"*"}, "p1", "skill_name is required"},
      {"no name", {{"skill_args", "a"}}, {"*"}, "p1", "skill_name is required"},
      {"a name that is no text", {{"skill_name", 3}}, {"*"}, "p1", "skill_name is required"},
      {"letter case counts", {{"skill_name", "X"}}, {"*"}, "p1", R"(skill "X" not found; available skills: x, z, u)"},
      {"not among the agent's skills", {{"skill_name", "z"}}, {" x "}, "p1",
       R"(skill "z" not found; available skills: x)"},
      {"an agent without skills finds none", {{"skill_name", "x"}}, {}, "p1",
       R"(skill "x" not found; available skills: )"},
      {"reserved for the user, yet listed", {{"skill_name", "u"}}, {"*"}, "p1",
       R"(skill "u" not found; available skills: x, z, u)"},
      {"not user-invocable", {{"skill_name", "h"}}, {"*"}, "", R"(skill "h" not found; available skills: x, z, u)"},
      {"a quoted name", {{"skill_name", "a\"b"}}, {}, "p1", R"(skill "a\"b" not found; available skills: )"},
  };
  for (const auto& c : cases) {
    auto got = InvokeSkillTool().Execute({}, Call(c.arguments, skills, c.agent_skills, c.agent_id));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Text(), c.want) << c.name;
  }
}

TEST(InvokeSkillToolTest, WhoMayLoadWhat) {
  SkillEntry user_only = Skill("u");
  user_only.DisableModelInvocation = true;
  // No agent ID: every user-invocable skill.
  EXPECT_TRUE(InvokeSkillTool().Execute({}, Call({{"skill_name", "x"}}, {Skill("x")}, {}, "  ")));
  // Reserved for the user: loads only when the user named it in the run's message.
  toolapi::Execution named = Call({{"skill_name", "u"}}, {user_only}, {"*"});
  named.ExplicitSkillNames = {" u "};
  EXPECT_TRUE(InvokeSkillTool().Execute({}, named));
  named.ExplicitSkillNames = {"U"};
  EXPECT_FALSE(InvokeSkillTool().Execute({}, named));
  // The memory's skills are every agent's, whatever its toolbox grants.
  SkillEntry memory = Skill("memory:deploy-flow");
  memory.Source = std::string(resources::kSkillSourceMemory);
  EXPECT_TRUE(
      InvokeSkillTool().Execute({}, Call({{"skill_name", "memory:deploy-flow"}}, {memory}, {}, "p1")));
  auto other = InvokeSkillTool().Execute({}, Call({{"skill_name", "x"}}, {Skill("x"), memory}, {}, "p1"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), R"(skill "x" not found; available skills: memory:deploy-flow)");
  // Two skills of one name: the earlier candidate wins.
  auto got = InvokeSkillTool().Execute({}, Call({{"skill_name", "x"}}, {Skill("x", {}, "project"), Skill("x", {}, "user")}, {"*"}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Content, "[skill: x]\n\nproject");
}

TEST(InvokeSkillToolTest, DiscoversTheWorkspaceSkillsWhenTheRunGaveNone) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.path() / ".velmar/skills/review");
  std::ofstream(dir.path() / ".velmar/skills/review/SKILL.md") << "---\nname: review\nallowed-tools: read\n---\n\n评审步骤\n";
  toolapi::Execution execution = Call({{"skill_name", "review"}}, {}, {"*"});
  execution.SkillEntries.reset();
  execution.WorkspacePath = dir.path().string();
  auto got = InvokeSkillTool().Execute({}, execution);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Content, "[skill: review]\n[Allowed tools: read]\n\n评审步骤");

  // An empty list from the run is a list: nothing is discovered.
  execution.SkillEntries = std::vector<SkillEntry>{};
  EXPECT_FALSE(InvokeSkillTool().Execute({}, execution));
}

TEST(InvokeSkillToolTest, AnEndedCallLoadsNothing) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  auto got = InvokeSkillTool().Execute(ctx, Call({{"skill_name", "x"}}, {Skill("x")}, {"*"}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "context canceled");
}

}  // namespace
}  // namespace velmar::tools::skills
