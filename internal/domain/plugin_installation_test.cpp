/*
 * Checks the merge of plugin capabilities into a toolbox, and the JSON form of an installation.
 * The merge runs through a table of cases that compare the whole resulting toolbox, so an
 * unexpected entry in a list fails as well as a missing one. The JSON test pins the exact text,
 * including lists that become null when empty.
 */
#include "internal/domain/plugin_installation.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

using Names = std::vector<std::string>;

// Sets only what the merge reads, plus a fixed ID that the JSON test expects. Plugins in one case
// share that ID, which the merge does not look at.
PluginInstallation Plugin(bool enabled, Names tools, Names skills = {}) {
  PluginInstallation p;
  p.ID = "p";
  p.Enabled = enabled;
  p.MCPToolNames = std::move(tools);
  p.Skills = std::move(skills);
  return p;
}

TEST(ApplyPluginCapabilitiesTest, Table) {
  struct Case {
    const char* name;
    AgentToolboxConfig toolbox;
    std::vector<PluginInstallation> plugins;
    AgentToolboxConfig want;
  };
  // Fields not named in an expected toolbox must be empty. In the shared-tool case, the first pass
  // withholds "y" once, then the enabled plugin removes it and offers it, leaving only Tools
  // {"y"}. In the trimming case, skills {"a"} gain "b" and "c", since " " is blank and "a" is
  // already there.
  const Case cases[] = {
      {"no plugins copies the toolbox",
       {.ToolGroups = {"web"},
        .Tools = {" read"},
        .DisabledTools = {"x "},
        .Skills = {"s"},
        .DisabledMCPServers = {"m"}},
       {},
       {.ToolGroups = {"web"},
        .Tools = {" read"},
        .DisabledTools = {"x "},
        .Skills = {"s"},
        .DisabledMCPServers = {"m"}}},
      {"disabled plugin withholds, enabled plugin offers",
       {},
       {Plugin(false, {"x"}), Plugin(true, {"y"}, {"s"})},
       {.Tools = {"y"}, .DisabledTools = {"x"}, .Skills = {"s"}}},
      {"an existing entry with blanks is kept and not added again",
       {.Tools = {" y "}},
       {Plugin(true, {"y"})},
       {.Tools = {" y "}}},
      {"enabled plugin lifts a withheld entry written with blanks",
       {.DisabledTools = {" y ", "z"}},
       {Plugin(true, {"y"})},
       {.Tools = {"y"}, .DisabledTools = {"z"}}},
      {"the same tool in a disabled and an enabled plugin is offered",
       {},
       {Plugin(true, {"y"}), Plugin(false, {"y"})},
       {.Tools = {"y"}}},
      {"new entries are trimmed, blank ones skipped, order kept",
       {.Skills = {"a"}},
       {Plugin(false, {" t1 ", "", "t2"}), Plugin(true, {}, {" b", " ", "a", "c"})},
       {.DisabledTools = {"t1", "t2"}, .Skills = {"a", "b", "c"}}},
      {"groups and withheld servers are untouched",
       {.ToolGroups = {"g"}, .DisabledMCPServers = {"srv"}},
       {Plugin(true, {"y"})},
       {.ToolGroups = {"g"}, .Tools = {"y"}, .DisabledMCPServers = {"srv"}}},
  };
  for (const Case& c : cases) {
    // The copy lets the second check show that the merge left its input unchanged.
    const AgentToolboxConfig before = c.toolbox;
    EXPECT_EQ(ApplyPluginCapabilities(c.toolbox, c.plugins), c.want) << c.name;
    EXPECT_EQ(c.toolbox, before) << c.name;
  }
}

TEST(PluginInstallationJsonTest, LeavesOutOnlyAnEmptyAuthor) {
  PluginInstallation p = Plugin(true, {"t"});
  const std::string text = base::ToJsonText(p);
  EXPECT_EQ(
      text,
      R"({"id":"p","name":"","version":"","description":"","source":"","enabled":true,"installedAt":"",)"
      R"("publisherKeyId":"","signatureVerified":false,"digest":"","platforms":null,"permissions":null,)"
      R"("approvalMode":"","skills":null,"mcpServers":null,"mcpToolNames":["t"]})");
  p.Author = "acme";
  // Searching for the neighbouring keys as well pins the place of the author, between description
  // and source.
  EXPECT_NE(base::ToJsonText(p).find(R"("description":"","author":"acme","source")"), std::string::npos);
}

}  // namespace
}  // namespace velmar::domain
