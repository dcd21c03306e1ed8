#include "internal/toolcatalog/expand_tools.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/toolcatalog/catalog.h"

namespace velmar::toolcatalog {
namespace {

using Names = std::vector<std::string>;

Names CatalogWithout(const Names& removed) {
  Names out;
  for (const ToolMeta& t : Tools()) {
    if (std::find(removed.begin(), removed.end(), t.Name) == removed.end()) out.push_back(t.Name);
  }
  return out;
}

struct Case {
  const char* name;
  Names groups, tools, disabled;
  Names want;
};

TEST(ExpandToolsTest, Table) {
  const Names all = CatalogWithout({});
  const Case cases[] = {
      {"nothing gives nothing", {}, {}, {}, {}},
      {"one group", {"web"}, {}, {}, {"web_search", "web_fetch"}},
      {"group names are trimmed", {" web ", "", "  "}, {}, {}, {"web_search", "web_fetch"}},
      {"group names are case-sensitive", {"Web"}, {}, {}, {}},
      {"unknown group adds nothing", {"nope", "other"}, {}, {}, {}},
      {"disabled tool leaves its group", {"command"}, {}, {"bash"}, {}},
      {"disabled names are trimmed", {"web"}, {}, {" web_fetch "}, {"web_search"}},
      {"catalog order, not the order given", {"workspace_write"}, {"read"}, {}, {"read", "write", "edit"}},
      {"groups in catalog order whatever their order",
       {"web", "team_management"},
       {},
       {},
       {"list_team_templates", "list_teams", "create_team", "delete_team", "web_search", "web_fetch"}},
      {"unknown tools follow in given order, once",
       {},
       {"zeta", "read", "read", "alpha", "zeta"},
       {},
       {"read", "zeta", "alpha"}},
      {"unknown tool names are trimmed", {}, {" mcp_x ", ""}, {}, {"mcp_x"}},
      {"a disabled unknown tool is dropped", {}, {"mcp_x", "mcp_y"}, {"mcp_x"}, {"mcp_y"}},
      {"bare wildcard stays a wildcard", {}, {"*"}, {}, {"*"}},
      {"wildcard ignores groups and names", {"web"}, {"mcp_x", " * "}, {}, {"*"}},
      {"wildcard with exceptions spells the catalog", {}, {"*"}, {"bash"}, CatalogWithout({"bash"})},
      {"wildcard with blank exceptions spells the whole catalog", {}, {"*"}, {" "}, all},
      {"wildcard with exceptions keeps named unknown tools",
       {},
       {"mcp_x", "*"},
       {"read", "mcp_gone"},
       [] {
         Names n = CatalogWithout({"read"});
         n.push_back("mcp_x");
         return n;
       }()},
      {"a disabled entry that matches nothing changes nothing", {"skill"}, {}, {"nope"}, {"invoke_skill"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandTools(c.groups, c.tools, c.disabled), c.want) << c.name;
  }
}

TEST(ExpandToolsTest, WildcardWithOneExceptionListsTheOtherSixtyTwoIncludingMemory) {
  const Names got = ExpandTools({}, {"*"}, {"bash"});
  ASSERT_EQ(got.size(), 62u);
  EXPECT_EQ(got.front(), "list_team_templates");
  EXPECT_EQ(got.back(), "memory_search");
  EXPECT_EQ(std::find(got.begin(), got.end(), "bash"), got.end());
}

}  // namespace
}  // namespace velmar::toolcatalog
