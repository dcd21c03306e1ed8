/*
 * Runs toolboxes and tool descriptions through the grant rules as a table, then checks the plain
 * list form used for named capabilities. Each row sets just the fields its rule needs and leaves
 * the rest empty, so its result can be traced to that rule.
 */
#include "internal/runtime/tool_access.h"

#include <gtest/gtest.h>

namespace velmar::runtime {
namespace {

TEST(ToolAccessTest, ToolboxGrants) {
  struct Case {
    const char* name;
    domain::AgentToolboxConfig toolbox;
    toolapi::Spec spec;
    bool want;
  };
  const toolapi::Spec bash{.Name = "bash"};
  const toolapi::Spec read{.Name = "read"};
  // The blanks around the scope are deliberate: the withheld server is listed as "docs", and the
  // two must still match.
  const toolapi::Spec mcp{.Name = "docs__search", .CompanyWide = true, .CompanyScope = " docs "};
  const Case cases[] = {
      {"* grants every tool", {.Tools = {"*"}}, read, true},
      {"* less a disabled one", {.Tools = {"*"}, .DisabledTools = {"bash"}}, bash, false},
      {"a disabled name with blanks around it", {.Tools = {" * "}, .DisabledTools = {" bash "}}, bash, false},
      {"a group grants its tools", {.ToolGroups = {"workspace_read"}}, read, true},
      {"a group grants nothing else", {.ToolGroups = {"workspace_read"}}, bash, false},
      {"a named tool", {.Tools = {"bash"}}, bash, true},
      {"nothing granted", {}, read, false},
      {"a blank name never", {.Tools = {"*"}}, {.Name = " "}, false},
      {"a company-wide tool without any tools", {}, mcp, true},
      {"a company-wide tool of a withheld server", {.Tools = {"*"}, .DisabledMCPServers = {"docs"}}, mcp, false},
      {"a company-wide tool ignores disabled names", {.DisabledTools = {"docs__search"}}, mcp, true},
  };
  // Goes through agentAllowsToolSpec, which covers agentAllowsCapability as well for the tools
  // that are not company-wide.
  for (const Case& c : cases) {
    EXPECT_EQ(agentAllowsToolSpec(c.toolbox, c.spec), c.want) << c.name;
  }
}

TEST(ToolAccessTest, NamedCapabilities) {
  EXPECT_TRUE(agentAllowsNamedCapability({" * "}, "any"));
  EXPECT_TRUE(agentAllowsNamedCapability({" review "}, "review"));
  EXPECT_FALSE(agentAllowsNamedCapability({"review"}, "other"));
  // The blank name is refused before the list is read, so "*" does not help it.
  EXPECT_FALSE(agentAllowsNamedCapability({"*"}, "  "));
  EXPECT_FALSE(agentAllowsNamedCapability({}, "review"));
}

}  // namespace
}  // namespace velmar::runtime
