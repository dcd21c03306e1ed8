#include "internal/toolcatalog/catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "internal/base/json.h"

namespace velmar::toolcatalog {
namespace {

TEST(CatalogTest, HoldsEighteenGroupsAndSixtyThreeToolsWithUniqueNames) {
  ASSERT_EQ(Groups().size(), 18u);
  ASSERT_EQ(Tools().size(), 63u);
  EXPECT_EQ(Groups().front().ID, "team");
  EXPECT_EQ(Groups().back().ID, "other");

  std::set<std::string> group_ids;
  for (const ToolGroup& g : Groups()) {
    EXPECT_TRUE(group_ids.insert(g.ID).second) << g.ID;
    EXPECT_FALSE(g.Name.empty()) << g.ID;
    EXPECT_FALSE(g.Description.empty()) << g.ID;
  }
  std::set<std::string> names;
  for (const ToolMeta& t : Tools()) {
    EXPECT_TRUE(names.insert(t.Name).second) << t.Name;
    EXPECT_TRUE(group_ids.contains(t.Group)) << t.Name << " in " << t.Group;
    // "other" is only the fallback of tools the catalog does not know.
    EXPECT_NE(t.Group, "other") << t.Name;
    EXPECT_FALSE(t.Label.empty()) << t.Name;
    EXPECT_FALSE(t.Description.empty()) << t.Name;
  }
}

TEST(CatalogTest, KeepsCatalogOrderWithTheMemoryToolsLast) {
  const auto tools = Tools();
  EXPECT_EQ(tools[0].Name, "list_team_templates");
  EXPECT_EQ(tools[4].Name, "send_message");
  EXPECT_EQ(tools[38].Name, "read");
  EXPECT_EQ(tools[43].Name, "bash");
  EXPECT_EQ(tools[46].Name, "invoke_skill");
  EXPECT_EQ(tools[60].Name, "memory_list");
  EXPECT_EQ(tools[61].Name, "memory_read");
  EXPECT_EQ(tools[62].Name, "memory_search");
}

TEST(CatalogTest, GroupsHoldTheExpectedNumberOfTools) {
  const std::pair<std::string_view, size_t> cases[] = {
      {"team", 6},
      {"team_management", 4},
      {"reminder_task", 6},
      {"chairman_todo", 4},
      {"team_board_work", 6},
      {"team_board_manage", 11},
      {"company_board", 1},
      {"workspace_read", 3},
      {"workspace_write", 2},
      {"command", 1},
      {"web", 2},
      {"skill", 1},
      {"local_perception", 2},
      {"audio_recording", 4},
      {"audio_speaking", 1},
      {"business_circle", 6},
      {"memory", 3},
      {"other", 0},
  };
  for (const auto& [group, want] : cases) {
    size_t n = 0;
    for (const ToolMeta& t : Tools()) n += t.Group == group;
    EXPECT_EQ(n, want) << group;
  }
}

TEST(MetaTest, LooksUpTrimmedNamesAndFallsBackToOther) {
  EXPECT_EQ(Meta(" read "),
            (ToolMeta{"read", "读取文件", "读取当前权限允许访问的文件内容，适合查看代码、配置和文档。",
                      "workspace_read"}));
  EXPECT_EQ(Meta("mcp__github__search "),
            (ToolMeta{"mcp__github__search", "mcp__github__search", "mcp__github__search", "other"}));
  // Names are compared exactly.
  EXPECT_EQ(Meta("Read").Group, "other");
  EXPECT_EQ(Meta("").Group, "other");
}

TEST(ToolGroupJsonTest, WritesIdNameDescription) {
  EXPECT_EQ(base::ToJsonText(Groups()[10]),
            R"({"id":"web","name":"网页检索","description":"搜索网页和读取网页内容。"})");
}

}  // namespace
}  // namespace velmar::toolcatalog
