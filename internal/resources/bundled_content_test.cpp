// Consistency of the program's own resources with each other and with the tool catalog: what an
// agent reads must name tools it has, skills that exist and files that are really there.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "internal/resources/builtin_agents.h"
#include "internal/resources/builtin_teams.h"
#include "internal/resources/skill_entry.h"
#include "internal/toolcatalog/catalog.h"

namespace velmar::resources {
namespace {

// Collected into a set because ToolsNamedIn looks up each backticked word in it.
std::set<std::string> CatalogNames() {
  std::set<std::string> names;
  for (const auto& t : toolcatalog::Tools()) names.insert(t.Name);
  return names;
}

// The catalog tool names written in backticks in a text.
std::set<std::string> ToolsNamedIn(const std::string& text) {
  // Built on the first call and shared by later ones, as the pattern below is, so scanning a
  // prompt does not rebuild either.
  static const std::set<std::string> catalog = CatalogNames();
  std::set<std::string> out;
  re2::StringPiece input(text);
  std::string word;
  static const re2::RE2 kBackticked("`([a-z_]+)`");
  // FindAndConsume moves input past each match, and that is what ends the loop. The pattern takes
  // only lower-case letters and underscores between the backticks, so a tool name with a digit or
  // hyphen would need a wider pattern to be noticed.
  while (re2::RE2::FindAndConsume(&input, kBackticked, &word)) {
    // Prompts also put other words in backticks; those not in the catalog are ignored, so a
    // misspelled tool name is not reported here.
    if (catalog.contains(word)) out.insert(word);
  }
  return out;
}

// Compares in one direction only: a prompt may leave tools of its toolbox unmentioned, but may not
// mention a catalog tool outside it.
TEST(BundledContentTest, PositionPromptsNameOnlyToolsOfTheirOwnToolbox) {
  for (const domain::AgentConfig& agent : BuiltInAgentConfigs()) {
    const std::set<std::string> has(agent.Toolbox.Tools.begin(), agent.Toolbox.Tools.end());
    const std::set<std::string> named = ToolsNamedIn(agent.SystemPrompt);
    // Each prompt must name at least one tool, as otherwise the loop below would pass without
    // checking anything.
    EXPECT_FALSE(named.empty()) << agent.ID;
    for (const std::string& tool : named) EXPECT_TRUE(has.contains(tool)) << agent.ID << " names " << tool;
  }
}

// Skill names in a toolbox are plain strings, so a renamed skill folder would go unnoticed without
// this check. A bundled skill that no position offers is fine.
TEST(BundledContentTest, PositionsOfferOnlyBuiltInSkills) {
  auto skills = ScanEmbeddedSkillDir(Bundled(), "bundled_skills", kSkillSourceBuiltin);
  ASSERT_TRUE(skills);
  std::set<std::string> names;
  for (const SkillEntry& s : *skills) names.insert(s.Name);
  for (const domain::AgentConfig& agent : BuiltInAgentConfigs()) {
    for (const std::string& skill : agent.Toolbox.Skills)
      EXPECT_TRUE(names.contains(skill)) << agent.ID << ": " << skill;
  }
}

// Ties the two sets of templates together by ID: removing or renumbering a position breaks each
// team that staffs it.
TEST(BundledContentTest, TemplatesStaffBuiltInPositionsAndLeadWithOneOfThem) {
  std::set<std::string> positions;
  for (const domain::AgentConfig& agent : BuiltInAgentConfigs()) positions.insert(agent.ID);
  for (const domain::TeamConfig& team : BuiltInTeamConfigs()) {
    bool leader_staffed = false;
    for (const domain::TeamAgentConfig& staff : team.AgentTypes) {
      EXPECT_TRUE(positions.contains(staff.Type)) << team.ID << ": " << staff.Type;
      // Accumulates over the whole staff list, so the leader may stand at any place in it.
      leader_staffed |= staff.Type == team.LeaderAgentType;
    }
    EXPECT_TRUE(leader_staffed) << team.ID;
  }
}

TEST(BundledContentTest, TheFourSkillsAndTheirFlags) {
  auto skills = ScanEmbeddedSkillDir(Bundled(), "bundled_skills", kSkillSourceBuiltin);
  ASSERT_TRUE(skills);
  std::vector<std::string> names;
  for (const SkillEntry& s : *skills) {
    names.push_back(s.Name);
    EXPECT_TRUE(s.UserInvocable) << s.Name;
    EXPECT_FALSE(s.DisableModelInvocation) << s.Name;
    EXPECT_FALSE(s.Description.empty()) << s.Name;
    EXPECT_FALSE(s.MarkdownContent.empty()) << s.Name;
    const bool declares_tools = s.Name == "agent-browser" || s.Name == "find-skills";
    // Tests both directions: the two named skills must declare allowed tools, and the others must
    // declare none.
    EXPECT_EQ(!s.AllowedTools.empty(), declares_tools) << s.Name;
    // The folder name is the skill's name, so that a disk copy of the same folder replaces it.
    EXPECT_EQ(s.SkillDir, "bundled_skills/" + s.Name);
  }
  // Fixes the order of the scan as well as the names, so a new bundled skill has to be added here
  // at its sorted place.
  EXPECT_EQ(names,
            (std::vector<std::string>{"agent-browser", "find-skills", "frontend-design", "pptx-craft"}));

  const EmbeddedFS& fs = Bundled();
  // Supporting files are not part of the SkillEntry checks above, so they are read by full path to
  // prove that they were embedded.
  for (const char* path : {
           "bundled_skills/agent-browser/references/authentication.md",
           "bundled_skills/agent-browser/references/commands.md",
           "bundled_skills/agent-browser/references/profiling.md",
           "bundled_skills/agent-browser/references/proxies.md",
           "bundled_skills/agent-browser/references/sessions.md",
           "bundled_skills/agent-browser/references/snapshots.md",
           "bundled_skills/agent-browser/references/video-recording.md",
           "bundled_skills/frontend-design/LICENSE.txt",
           "bundled_skills/pptx-craft/references/style-guide.md",
       }) {
    EXPECT_TRUE(fs.ReadFile(path)) << path;
  }
  for (const char* folder : {"bundled_skills/agent-browser/templates", "bundled_skills/pptx-craft/scripts",
                             "bundled_skills/pptx-craft/tests"}) {
    EXPECT_TRUE(fs.IsDir(folder)) << folder;
  }
}

// Every file a skill's instructions point at ships with the skill.
TEST(BundledContentTest, FilesNamedBySkillInstructionsExist) {
  const EmbeddedFS& fs = Bundled();
  auto skills = ScanEmbeddedSkillDir(fs, "bundled_skills", kSkillSourceBuiltin);
  ASSERT_TRUE(skills);
  // Finds relative file paths below the four folder names. The match must end in a dot and
  // lower-case letters, so in "see references/commands.md." the full stop closing the sentence
  // stays out of the captured path.
  static const re2::RE2 kRelative("((?:references|scripts|templates|tests)/[A-Za-z0-9_.-]+\\.[a-z]+)");
  for (const SkillEntry& s : *skills) {
    re2::StringPiece input(s.MarkdownContent);
    std::string rel;
    int found = 0;
    while (re2::RE2::FindAndConsume(&input, kRelative, &rel)) {
      ++found;
      // The instructions name files relative to the skill's own folder, hence the SkillDir prefix.
      EXPECT_TRUE(fs.ReadFile(s.SkillDir + "/" + rel)) << s.Name << " names " << rel;
    }
    // These two skills must yield at least one path, so a pattern that stopped matching would not
    // pass silently. The others may name no files.
    if (s.Name == "agent-browser" || s.Name == "pptx-craft") {
      EXPECT_GT(found, 0) << s.Name;
    }
  }
}

}  // namespace
}  // namespace velmar::resources
