#include "internal/tools/builtins.h"

#include <gtest/gtest.h>

#include <set>

#include "internal/toolcatalog/catalog.h"

namespace velmar::tools {
namespace {

TEST(BuiltinTableTest, HoldsSixtyToolsInRegistryOrder) {
  const auto table = BuiltinTable();
  ASSERT_EQ(table.size(), 60u);
  const struct {
    std::size_t position;  // from 1
    std::string_view name;
  } landmarks[] = {
      {1, "list_team_templates"}, {6, "send_message"}, {29, "read"}, {43, "invoke_skill"},
      {55, "list_business_circle_posts"}, {60, "delete_business_circle_content"},
  };
  for (const auto& l : landmarks) EXPECT_EQ(table[l.position - 1].Name, l.name) << l.position;
}

TEST(BuiltinTableTest, AsksBeforeExactlySixTools) {
  const std::set<std::string_view> ask = {"delete_team",
                                          "start_audio_recording",
                                          "stop_audio_recording",
                                          "publish_business_circle_post",
                                          "comment_business_circle_post",
                                          "delete_business_circle_content"};
  std::set<std::string_view> got_ask;
  for (const BuiltinTool& row : BuiltinTable()) {
    if (row.PermissionMode == kPermissionAsk) {
      got_ask.insert(row.Name);
    } else {
      EXPECT_TRUE(row.PermissionMode == kPermissionNone || row.PermissionMode == kPermissionReadonly)
          << row.Name << ": " << row.PermissionMode;
    }
  }
  EXPECT_EQ(got_ask, ask);
}

// Every built-in has a catalog row, and the catalog knows no tool beyond them but the memory tools
// the long-term memory extension contributes.
TEST(BuiltinTableTest, NamesTheCatalogsToolsButTheMemoryTools) {
  std::set<std::string_view> names;
  for (const BuiltinTool& row : BuiltinTable()) {
    EXPECT_TRUE(names.insert(row.Name).second) << "twice: " << row.Name;
  }
  std::set<std::string_view> catalog;
  for (const toolcatalog::ToolMeta& meta : toolcatalog::Tools()) {
    if (meta.Group != "memory") catalog.insert(meta.Name);
  }
  EXPECT_EQ(names, catalog);
}

// Builtins() holds the tools written so far, each once, in table order with the table's mode; when
// every tool is written it holds all 60.
TEST(BuiltinsTest, FollowsTheTable) {
  const ToolList tools = Builtins();
  const auto table = BuiltinTable();
  ASSERT_LE(tools.size(), table.size());
  std::size_t row = 0;
  for (const auto& tool : tools) {
    ASSERT_NE(tool, nullptr);
    const Spec spec = tool->Spec();
    while (row < table.size() && table[row].Name != spec.Name) ++row;
    ASSERT_LT(row, table.size()) << spec.Name << " is out of table order or not in the table";
    EXPECT_EQ(spec.PermissionMode, table[row].PermissionMode) << spec.Name;
    EXPECT_TRUE(spec.Source.empty()) << spec.Name;
    EXPECT_FALSE(spec.CompanyWide) << spec.Name;
    ++row;
  }
  std::vector<std::string> listed;
  for (const Spec& spec : NewStaticRegistry(tools).List()) listed.push_back(spec.Name);
  std::vector<std::string> built;
  for (const auto& tool : tools) built.push_back(tool->Spec().Name);
  EXPECT_EQ(listed, built);
}

}  // namespace
}  // namespace velmar::tools
