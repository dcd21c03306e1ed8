#include "internal/api/settings/tool_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/base/json.h"
#include "internal/toolapi/registry.h"
#include "internal/toolapi/tool.h"

namespace velmar::api::settings {
namespace {

// Only the spec matters to the listing; Execute returns an empty result to satisfy the interface.
class SpecTool final : public toolapi::Tool {
 public:
  explicit SpecTool(toolapi::Spec spec) : spec_(std::move(spec)) {}
  base::Result<domain::ToolResult> Execute(const base::Context&, const toolapi::Execution&) const override {
    return domain::ToolResult{};
  }
  toolapi::Spec Spec() const override { return spec_; }

 private:
  toolapi::Spec spec_;
};

TEST(ToolOptionFromSpecTest, CatalogNamesGroupsAndRoleRules) {
  const auto groups = toolGroupsByID();
  const ToolOptionPayload memory_off =
      toolOptionFromSpec(groups, false, {.Name = "memory_read", .PermissionMode = "readonly"});
  EXPECT_EQ(memory_off.DisplayName, "读取长期记忆");
  EXPECT_EQ(memory_off.GroupID, "memory");
  EXPECT_EQ(memory_off.GroupName, "记忆");
  EXPECT_EQ(memory_off.PermissionMode, "readonly");
  EXPECT_FALSE(memory_off.Available);
  EXPECT_EQ(memory_off.UnavailableReason, "长期记忆未开启");
  // Same tool, with only the memory switch changed, so the switch alone accounts for the
  // difference.
  const ToolOptionPayload memory_on = toolOptionFromSpec(groups, true, {.Name = "memory_read"});
  EXPECT_TRUE(memory_on.Available);
  EXPECT_EQ(memory_on.UnavailableReason, "");

  // Memory is off here too, yet the tool stays available: the switch touches the memory group
  // only.
  const ToolOptionPayload managed = toolOptionFromSpec(groups, false, {.Name = "recruit_employee"});
  EXPECT_TRUE(managed.SystemManaged);
  EXPECT_EQ(managed.RequiredRoles, std::vector<std::string>{"team_leader"});
  EXPECT_EQ(managed.AllowedRoles, std::vector<std::string>{"team_leader"});
  EXPECT_TRUE(managed.Available);

  const ToolOptionPayload unknown =
      toolOptionFromSpec(groups, false, {.Name = "weather", .Description = "看天气", .PermissionMode = "ask"});
  EXPECT_EQ(unknown.DisplayName, "weather");
  EXPECT_EQ(unknown.Description, "weather") << "the catalog's stand-in row names the tool itself";
  EXPECT_EQ(unknown.GroupID, "other");
  EXPECT_EQ(unknown.GroupName, "其他工具");
  EXPECT_FALSE(unknown.SystemManaged);
  // Pins key order and omission: the empty role lists and the empty reason disappear, while
  // systemManaged is written even when false.
  EXPECT_EQ(base::ToJsonText(unknown),
            "{\"name\":\"weather\",\"displayName\":\"weather\",\"description\":\"weather\",\"permissionMode\":\"ask\","
            "\"groupId\":\"other\",\"groupName\":\"其他工具\",\"groupDescription\":\"尚未归类的工具。\",\"systemManaged\":false,"
            "\"available\":true}");
}

TEST(ListToolOptionsTest, SortedWithoutMCPAndPluginTools) {
  domain::Settings settings;
  // The padding shows that installed names are trimmed before they are compared.
  settings.Plugins.Installations = {{.MCPToolNames = {" plugin_lookup "}}};
  toolapi::ToolList list;
  // Each filter has its own case: github_issue is dropped by its source, and plugin_lookup, which
  // sets no source, by its name. The rest are given out of order to exercise the sort.
  for (toolapi::Spec spec :
       {toolapi::Spec{.Name = "write"}, toolapi::Spec{.Name = "github_issue", .Source = "mcp"},
        toolapi::Spec{.Name = "plugin_lookup"}, toolapi::Spec{.Name = "memory_search"},
        toolapi::Spec{.Name = "bash"}}) {
    list.push_back(std::make_shared<SpecTool>(std::move(spec)));
  }
  const toolapi::StaticRegistry registry = toolapi::NewStaticRegistry(list);
  std::vector<std::string> names;
  for (const ToolOptionPayload& option : listToolOptions(settings, &registry)) names.push_back(option.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"bash", "memory_search", "write"}));

  const std::vector<ToolOptionPayload> builtins = listToolOptions(settings, nullptr);
  // An empty list would pass the sorted check below, so this has to hold first.
  ASSERT_FALSE(builtins.empty());
  EXPECT_TRUE(std::is_sorted(builtins.begin(), builtins.end(),
                             [](const auto& a, const auto& b) { return a.Name < b.Name; }));
}

}  // namespace
}  // namespace velmar::api::settings
