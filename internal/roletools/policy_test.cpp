/*
 * Checks the table from outside: its size, order and agreement with the tool catalog, then totals
 * per role, then single lookups. The totals guard the masks, since a role added to or dropped from
 * one row shifts a count even where no other case names that tool.
 */
#include "internal/roletools/policy.h"

#include <gtest/gtest.h>

#include <set>

#include "internal/toolcatalog/catalog.h"

namespace velmar::roletools {
namespace {

TEST(PolicyTest, HoldsFortyOneCatalogToolsWithAllowedRolesEqualToRequired) {
  // Stops the test on failure, because the fixed index below needs the rows to exist.
  ASSERT_EQ(Policies().size(), 41u);
  EXPECT_EQ(Policies().front().Name, "send_message");
  EXPECT_EQ(Policies()[11].Name, "recruit_employee");
  EXPECT_EQ(Policies().back().Name, "company_team_task_create");
  std::set<std::string> names;
  for (const Policy& row : Policies()) {
    // Find stops at the first match, so a second row of the same name would never take effect.
    EXPECT_TRUE(names.insert(row.Name).second) << "twice: " << row.Name;
    EXPECT_NE(toolcatalog::Meta(row.Name).Group, toolcatalog::kGroupOther) << row.Name;
    EXPECT_EQ(row.AllowedRoles, row.RequiredRoles) << row.Name;
    EXPECT_FALSE(row.RequiredRoles.empty()) << row.Name;
  }
}

TEST(PolicyTest, CountsPerRole) {
  // Required and barred add up to 41 in each case, such as 20 + 21 for an employee, because no row
  // merely allows a role. The last three strings are no roles: one empty, one in other letter
  // case, one with a leading space.
  const struct {
    std::string_view role;
    int required, barred;
  } cases[] = {
      {"employee", 20, 21},
      {"team_leader", 32, 9},
      {"executive_assistant", 33, 8},
      {"", 0, 41},
      {"Employee", 0, 41},
      {" employee", 0, 41},
  };
  for (const auto& c : cases) {
    int required = 0, barred = 0, configurable = 0;
    for (const Policy& row : Policies()) {
      required += Required(c.role, row.Name);
      barred += !Allowed(c.role, row.Name);
      configurable += Configurable(c.role, row.Name);
    }
    EXPECT_EQ(required, c.required) << '"' << c.role << '"';
    EXPECT_EQ(barred, c.barred) << '"' << c.role << '"';
    EXPECT_EQ(configurable, 0) << '"' << c.role << '"';
  }
}

TEST(PolicyTest, LooksUpTrimmedToolNamesAndExactRoles) {
  const std::optional<Policy> row = Lookup(" send_message ");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Name, "send_message");
  EXPECT_EQ(row->RequiredRoles, (std::vector<std::string>{"employee", "team_leader", "executive_assistant"}));

  const std::optional<Policy> assistant_only = Lookup("delete_team");
  ASSERT_TRUE(assistant_only.has_value());
  EXPECT_EQ(assistant_only->AllowedRoles, (std::vector<std::string>{"executive_assistant"}));

  EXPECT_FALSE(Lookup("bash").has_value());
  // Tool names are trimmed but not folded to one letter case, so this finds no row.
  EXPECT_FALSE(Lookup("Send_message").has_value());

  EXPECT_FALSE(Allowed("Employee", "send_message"));
  EXPECT_TRUE(Allowed("employee", "bash"));
  EXPECT_TRUE(Allowed("", "bash"));
  EXPECT_TRUE(Allowed("employee", " send_message "));
  EXPECT_FALSE(Allowed("employee", "recruit_employee"));
  EXPECT_TRUE(Required("team_leader", "recruit_employee"));
  EXPECT_FALSE(Required("employee", "bash"));
  EXPECT_TRUE(Configurable("employee", "bash"));
  EXPECT_TRUE(Configurable("", "mcp__files__read"));
  EXPECT_FALSE(Configurable("employee", "send_message"));
  EXPECT_FALSE(Configurable("employee", "recruit_employee"));
}

}  // namespace
}  // namespace velmar::roletools
