/*
 * Checks how Markdown files with front matter become agent configurations, at two levels. Tests
 * that call BuiltInAgentConfigs() without arguments pin the exact values of the program's own
 * positions. The others build small in-memory trees with Agents and pass them through
 * ScanEmbeddedAgentDir, AgentConfigFromDefinition or BuiltInAgentConfigs(fs), so each file rule
 * can be seen in isolation. Expected tool lists come from GroupTools, which reads the live catalog
 * instead of repeating tool names here.
 */
#include "internal/resources/builtin_agents.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/toolcatalog/catalog.h"
#include "internal/toolcatalog/expand_tools.h"

namespace velmar::resources {
namespace {

using List = std::vector<std::string>;

// Walks the catalog rather than the groups, so the result is in catalog order whatever the order
// of the groups, and a group given twice adds nothing twice. The callers compare whole vectors, so
// this order is part of what they check.
List GroupTools(const List& groups, const List& without = {}) {
  List out;
  for (const auto& t : toolcatalog::Tools()) {
    if (std::find(groups.begin(), groups.end(), t.Group) != groups.end() &&
        std::find(without.begin(), without.end(), t.Name) == without.end()) {
      out.push_back(t.Name);
    }
  }
  return out;
}

// Expected rows are matched to agents by index, so the rows must stay in the order in which
// BuiltInAgentConfigs returns them, which is by ID.
TEST(BuiltInAgentConfigsTest, TheSixPositionsWithTheirFixedFields) {
  const List kBrowserSkills = {"agent-browser", "find-skills", "frontend-design"};
  const List kMemberGroups = {
      "team", "reminder_task", "team_board_work", "workspace_read", "workspace_write", "command",
      "web",  "skill"};
  struct Want {
    std::string id, name;
    // Optional like the field it is compared with, so an unset visibility would not pass for
    // false.
    std::optional<bool> visible;
    List groups, disabled, skills;
  };
  const Want wants[] = {
      {"001",
       "负责人",
       true,
       {"team", "reminder_task", "team_board_work", "team_board_manage", "workspace_read", "workspace_write",
        "command", "web", "skill"},
       {},
       kBrowserSkills},
      {"002",
       "设计师",
       true,
       {"team", "reminder_task", "team_board_work", "workspace_read", "command", "web", "skill"},
       {"recruit_employee"},
       kBrowserSkills},
      {"003", "测试工程师", true, kMemberGroups, {}, kBrowserSkills},
      {"004", "研发工程师", true, kMemberGroups, {}, kBrowserSkills},
      {"005",
       "董事长助理",
       false,
       {"team", "team_management", "reminder_task", "chairman_todo", "team_board_work", "company_board",
        "workspace_read", "workspace_write", "command", "web", "skill", "business_circle"},
       {"recruit_employee"},
       {}},
      {"006", "研究员", true, kMemberGroups, {}, kBrowserSkills},
  };

  const std::vector<domain::AgentConfig> agents = BuiltInAgentConfigs();
  // Must stop the test on a mismatch: the loop runs to agents.size() and indexes wants with the
  // same i.
  ASSERT_EQ(agents.size(), std::size(wants));
  for (size_t i = 0; i < agents.size(); ++i) {
    const domain::AgentConfig& a = agents[i];
    const Want& w = wants[i];
    SCOPED_TRACE(w.id);
    EXPECT_EQ(a.ID, w.id);
    EXPECT_EQ(a.Name, w.name);
    EXPECT_EQ(a.UserVisible, w.visible);
    EXPECT_TRUE(a.BuiltIn);
    EXPECT_EQ(a.BuiltInKey, w.id);
    EXPECT_TRUE(a.Enabled);
    EXPECT_FALSE(a.Description.empty());
    EXPECT_FALSE(a.SystemPrompt.empty());
    // Holds only if the prompt has no outer whitespace left, which means the file body was trimmed
    // on loading.
    EXPECT_EQ(a.SystemPrompt, std::string(base::TrimSpace(a.SystemPrompt)));
    EXPECT_EQ(a.PromptSources, (std::vector<domain::PromptSource>{{.Path = "AGENTS.md", .Enabled = true}}));
    EXPECT_EQ(a.Toolbox.ToolGroups, w.groups);
    EXPECT_EQ(a.Toolbox.DisabledTools, w.disabled);
    EXPECT_EQ(a.Toolbox.Skills, w.skills);
    EXPECT_TRUE(a.Toolbox.DisabledMCPServers.empty());
    // Order counts here as well as content: the toolbox must list the tools of its groups as the
    // catalog does, with the disabled ones taken out.
    EXPECT_EQ(a.Toolbox.Tools, GroupTools(w.groups, w.disabled));
    EXPECT_EQ(a.ModelName, "");
    EXPECT_EQ(a.ReasoningEffort, "");
    EXPECT_EQ(a.Appearance, "");
  }
}

TEST(BuiltInAgentConfigsTest, AssistantGetsTwelveGroupsLessRecruitingAndDesignerCannotWrite) {
  const auto agents = BuiltInAgentConfigs();
  // Index 4 is position 005 because the list is sorted by ID; the ASSERT below stops the test if
  // that order ever shifts.
  const auto& assistant = agents[4];
  ASSERT_EQ(assistant.ID, "005");
  EXPECT_EQ(std::count(assistant.Toolbox.Tools.begin(), assistant.Toolbox.Tools.end(), "recruit_employee"),
            0);
  // A fixed total, unlike the GroupTools comparison above, so adding a catalog tool to any of
  // these twelve groups, or removing one, means updating this number.
  EXPECT_EQ(assistant.Toolbox.Tools.size(), 41u);  // 42 tools in its groups, less one
  const auto& designer = agents[1];
  ASSERT_EQ(designer.ID, "002");
  for (const char* t : {"write", "edit", "recruit_employee"}) {
    EXPECT_EQ(std::count(designer.Toolbox.Tools.begin(), designer.Toolbox.Tools.end(), t), 0) << t;
  }
  // The presence check balances the absence checks above, which an empty tool list would also
  // pass.
  EXPECT_NE(std::count(designer.Toolbox.Tools.begin(), designer.Toolbox.Tools.end(), "bash"), 0);
}

// An empty skill list has to appear in the JSON as null, not as [] and not as a missing key.
TEST(BuiltInAgentConfigsTest, AssistantsEmptySkillsAreWrittenAsNull) {
  const auto agents = BuiltInAgentConfigs();
  const std::string text = base::ToJsonText(agents[4]);
  EXPECT_NE(text.find(R"("skills":null)"), std::string::npos) << text;
  // Matching one unbroken substring also fixes the order of the three keys: a new field written
  // between them would fail here.
  EXPECT_NE(text.find(R"("builtInKey":"005","enabled":true,"userVisible":false)"), std::string::npos) << text;
}

// Puts each relative path below bundled_agents/, the root that the scans in these tests look
// under. The map is taken by value so that the contents can be moved out of it; the paths are map
// keys, hence const, and are copied.
EmbeddedFS Agents(std::map<std::string, std::string> files) {
  std::map<std::string, std::string> rooted;
  for (auto& [path, content] : files) rooted["bundled_agents/" + path] = std::move(content);
  return EmbeddedFS::FromFiles(std::move(rooted));
}

// Ten files go in and four come out. Dropped are those without a header, with a blank body, or
// with a missing or blank description, and those whose extension is not exactly ".md", such as
// upper.MD and notes.txt.
TEST(ScanEmbeddedAgentDirTest, FileRules) {
  const EmbeddedFS fs = Agents({
      {"no_header.md", "description: x\n\nJust a body."},
      {"empty_body.md", "---\ndescription: has one\n---\n   \n"},
      {"no_description.md", "---\nname: N\n---\nbody"},
      {"blank_description.md", "---\ndescription: \"  \"\n---\nbody"},
      {"named_by_file.md", "---\ndescription: d\n---\nbody"},
      {"titled.md", "---\nid: t1\ntitle: 标题\ndescription: d\n---\nbody"},
      {"when.md", "---\nid: w1\ndescription: \" \"\nwhen_to_use: 需要时\nwhen-not-to-use: 不要时\n---\nbody"},
      {"nested/deep.md", "---\nid: n1\ndescription: d\n---\nbody"},
      {"upper.MD", "---\nid: u1\ndescription: d\n---\nbody"},
      {"notes.txt", "---\nid: x1\ndescription: d\n---\nbody"},
  });
  auto defs = ScanEmbeddedAgentDir(fs, "bundled_agents", "custom");
  ASSERT_TRUE(defs);
  List ids;
  for (const auto& d : *defs) ids.push_back(d.ID);
  // Path order: named_by_file.md, nested/deep.md, titled.md, when.md.
  EXPECT_EQ(ids, (List{"named_by_file", "n1", "t1", "w1"}));

  // This file gives neither id nor name: the ID falls back to the file name without its extension,
  // and the name then falls back to the ID.
  const AgentDefinition& by_file = (*defs)[0];
  EXPECT_EQ(by_file.Name, "named_by_file");
  EXPECT_EQ(by_file.Source, "custom");
  EXPECT_TRUE(by_file.UserVisible);
  EXPECT_EQ((*defs)[2].Name, "标题");
  // The quoted description is only a space and counts as blank, so when_to_use takes its place.
  // Without that key the file would be dropped, as blank_description.md is.
  EXPECT_EQ((*defs)[3].Description, "需要时");
  EXPECT_EQ((*defs)[3].WhenNotToUse, "不要时");
}

// One header mixes the accepted forms: a bracketed list with and without quotes, an indented list
// interrupted by a comment and a blank line, a single bare value, a comma-separated line, and keys
// spelled with underscores or hyphens.
TEST(ScanEmbeddedAgentDirTest, ListsAndFlagsUnderEverySpelling) {
  const EmbeddedFS fs = Agents({{"a.md",
                                 "---\n"
                                 "id: a\n"
                                 "description: d\n"
                                 "tools: [\"bash\", mcp_x]\n"
                                 "tool_groups:\n  - web\n  # comment\n\n  - skill\n"
                                 "disabled-tools: web_fetch\n"
                                 "skills: s1, s2\n"
                                 "disabled_mcp_servers:\n  - m1\n"
                                 "user_visible: no\n"
                                 "---\n  prompt body  \n"}});
  auto defs = ScanEmbeddedAgentDir(fs, "bundled_agents", "builtin");
  ASSERT_TRUE(defs);
  ASSERT_EQ(defs->size(), 1u);
  const AgentDefinition& d = defs->front();
  EXPECT_EQ(d.Tools, (List{"bash", "mcp_x"}));
  EXPECT_EQ(d.ToolGroups, (List{"web", "skill"}));
  EXPECT_EQ(d.DisabledTools, List{"web_fetch"});
  EXPECT_EQ(d.Skills, (List{"s1", "s2"}));
  EXPECT_EQ(d.DisabledMCPServers, List{"m1"});
  EXPECT_FALSE(d.UserVisible);

  const domain::AgentConfig a = AgentConfigFromDefinition(d);
  // The groups web and skill add web_search and invoke_skill, while web_fetch stays out because it
  // is disabled. The listed mcp_x moves from second place to the end, behind the tools the groups
  // brought in.
  EXPECT_EQ(a.Toolbox.Tools, (List{"bash", "web_search", "invoke_skill", "mcp_x"}));
  EXPECT_EQ(a.SystemPrompt, "prompt body");
  EXPECT_EQ(a.UserVisible, std::optional<bool>(false));
  EXPECT_TRUE(a.BuiltIn);
}

// A tree without the folder counts as having no agents: the scan succeeds with an empty list, and
// BuiltInAgentConfigs passes that on as an empty vector.
TEST(ScanEmbeddedAgentDirTest, MissingRootGivesAnEmptyListWithoutError) {
  auto defs = ScanEmbeddedAgentDir(EmbeddedFS::FromFiles({}), "bundled_agents", "builtin");
  ASSERT_TRUE(defs);
  EXPECT_TRUE(defs->empty());
  EXPECT_TRUE(BuiltInAgentConfigs(EmbeddedFS::FromFiles({})).empty());
}

// The source is compared case-sensitively, so "Builtin" does not count as built-in. BuiltInKey is
// filled from the ID even then, so a non-empty key alone does not prove that an agent is built in.
TEST(AgentConfigFromDefinitionTest, OnlyTheBuiltinSourceIsBuiltIn) {
  AgentDefinition d{.ID = "x", .Name = "X", .Description = "d", .Prompt = "p", .Source = "Builtin"};
  EXPECT_FALSE(AgentConfigFromDefinition(d).BuiltIn);
  EXPECT_EQ(AgentConfigFromDefinition(d).BuiltInKey, "x");
  d.Source = "builtin";
  EXPECT_TRUE(AgentConfigFromDefinition(d).BuiltIn);
}

// With no disabled tools, "*" is kept as the single entry, and the web group is not expanded next
// to it.
TEST(AgentConfigFromDefinitionTest, WildcardWithoutExceptionsStaysAWildcard) {
  AgentDefinition d{.ID = "x", .Tools = {"*"}, .ToolGroups = {"web"}};
  EXPECT_EQ(AgentConfigFromDefinition(d).Toolbox.Tools, List{"*"});
}

// By path the files come as 003, 001, 002, so the expected order can only come from a sort on the
// ID, nested folder included.
TEST(BuiltInAgentConfigsTest, SortsByIDWhateverTheFileNames) {
  const EmbeddedFS fs = Agents({
      {"a.md", "---\nid: \"003\"\ndescription: d\n---\nb"},
      {"b.md", "---\nid: \"001\"\ndescription: d\n---\nb"},
      {"c/c.md", "---\nid: \"002\"\ndescription: d\n---\nb"},
  });
  List ids;
  for (const auto& a : BuiltInAgentConfigs(fs)) ids.push_back(a.ID);
  EXPECT_EQ(ids, (List{"001", "002", "003"}));
}

// Compares the whole text, so key order is fixed too. userVisible appears as true although the
// definition never sets it, which pins the default of that field.
TEST(AgentDefinitionJsonTest, LeavesOutEmptyListsAndWhenNotToUse) {
  AgentDefinition d{.ID = "x", .Name = "X", .Description = "d", .Prompt = "p", .Source = "builtin"};
  EXPECT_EQ(base::ToJsonText(d),
            R"({"id":"x","name":"X","description":"d","prompt":"p","source":"builtin","userVisible":true})");
}

}  // namespace
}  // namespace velmar::resources
