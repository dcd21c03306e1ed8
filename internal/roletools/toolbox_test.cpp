/*
 * Runs both toolbox functions over tables of cases and compares the exact lists, order included.
 * Many expected lists are built from the policy table itself through PolicyRows, so the first test
 * spells out the barred rows by name; otherwise a wrong table could agree with itself. Each case
 * passes the same skills and withheld MCP servers, which Check expects back unchanged.
 */
#include "internal/roletools/toolbox.h"

#include <gtest/gtest.h>

#include "internal/roletools/policy.h"

namespace velmar::roletools {
namespace {

using Names = std::vector<std::string>;

// The policy rows, in table order, that pass the filter for the role.
template <class Filter>
Names PolicyRows(std::string_view role, Filter filter) {
  Names out;
  for (const Policy& row : Policies()) {
    if (filter(role, row.Name)) out.push_back(row.Name);
  }
  return out;
}

// PolicyRows calls its filter with the role first and the tool second, which is the parameter
// order of Required.
Names RequiredOf(std::string_view role) { return PolicyRows(role, Required); }
Names BarredOf(std::string_view role) {
  return PolicyRows(role, [](std::string_view r, std::string_view t) { return !Allowed(r, t); });
}

// The first list is taken by value, so the caller's own copy is not changed.
Names Concat(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The want_ fields are the expected Tools and DisabledTools. A wildcard case expects "*" and the
// withheld names; a named case expects the tool names and an empty second list.
struct Case {
  const char* name;
  std::string role;
  Names groups, tools, disabled;
  Names want_tools, want_disabled;
};

const Names kSkills = {"pptx-craft"};
const Names kDisabledMCP = {"files"};

// The case name goes into each failure message, since the cases of a table share these lines.
// EXPECT checks, unlike ASSERT, let the remaining comparisons and cases run.
void Check(const Case& c, const domain::AgentToolboxConfig& got) {
  EXPECT_EQ(got.Tools, c.want_tools) << c.name;
  EXPECT_EQ(got.DisabledTools, c.want_disabled) << c.name;
  EXPECT_TRUE(got.ToolGroups.empty()) << c.name;
  EXPECT_EQ(got.Skills, kSkills) << c.name;
  EXPECT_EQ(got.DisabledMCPServers, kDisabledMCP) << c.name;
}

// What each role may not have, in table order, written out once so the cases below rest on it.
TEST(EffectiveToolboxTest, BarredRowsPerRole) {
  EXPECT_EQ(BarredOf("employee"),
            (Names{"recruit_employee", "team_task_manage_create", "team_task_update", "team_task_dependencies_update",
                   "team_task_assign", "team_task_accept", "team_task_reject", "team_task_resume", "team_task_archive",
                   "team_task_retry_dispatch", "team_task_collaborators_update", "team_task_cancel",
                   "list_team_templates", "list_teams", "create_team", "delete_team", "chairman_todo_list",
                   "chairman_todo_create", "chairman_todo_update", "chairman_todo_archive",
                   "company_team_task_create"}));
  EXPECT_EQ(BarredOf("team_leader"),
            (Names{"list_team_templates", "list_teams", "create_team", "delete_team", "chairman_todo_list",
                   "chairman_todo_create", "chairman_todo_update", "chairman_todo_archive",
                   "company_team_task_create"}));
  EXPECT_EQ(BarredOf("executive_assistant"),
            (Names{"team_task_plan_update", "team_task_claim", "team_task_submit", "team_task_block",
                   "recruit_employee", "team_task_manage_create", "team_task_accept",
                   "team_task_collaborators_update"}));
  // These 20 and the 21 barred rows named above make up the 41, so no row is left that an employee
  // may have but need not.
  EXPECT_EQ(RequiredOf("employee").size(), 20u);
}

TEST(EffectiveToolboxTest, Table) {

  // A filter that passes every row yields the whole table, in order; the role is not looked at.
  const Names all_41 = PolicyRows("", [](std::string_view, std::string_view) { return true; });
  // In the second case a team leader requires "send_message", so it leaves the withheld names and
  // "bash" stands before the barred rows. In the third, "delete_team" leaves the list because the
  // executive assistant must have it. In the sixth, "send_message" is disabled yet returns with
  // the required rows.
  const Case cases[] = {
      {"wildcard withholds what the role may not have", "employee", {}, {"*"}, {}, {"*"}, BarredOf("employee")},
      {"a required tool cannot be withheld",
       "team_leader",
       {},
       {"*"},
       {"send_message", "bash"},
       {"*"},
       Concat({"bash"}, BarredOf("team_leader"))},
      {"withheld names are trimmed, kept once, blanks dropped",
       "executive_assistant",
       {},
       {" * "},
       {" bash ", "", "bash", "delete_team"},
       {"*"},
       Concat({"bash"}, BarredOf("executive_assistant"))},
      {"groups come first, then the required tools",
       "employee",
       {"workspace_read"},
       {},
       {},
       Concat({"read", "glob", "grep"}, RequiredOf("employee")),
       {}},
      {"tools the role may not have are dropped", "employee", {"team_management"}, {}, {}, RequiredOf("employee"), {}},
      {"a required tool returns though withheld",
       "team_leader",
       {"web"},
       {"bash"},
       {"send_message"},
       Concat({"bash", "web_search", "web_fetch"}, RequiredOf("team_leader")),
       {}},
      {"no role: wildcard withholds all 41", "", {}, {"*"}, {}, {"*"}, all_41},
      {"a role in other letter case is no role", "Employee", {}, {"*"}, {}, {"*"}, all_41},
      {"no role: no policy tool kept or added", "", {"team", "command"}, {"read_messages"}, {}, {"bash"}, {}},
  };
  for (const Case& c : cases) {
    Check(c, EffectiveToolbox(c.role, c.groups, c.tools, c.disabled, kSkills, kDisabledMCP));
  }
}

TEST(EditableToolboxTest, Table) {
  // The expected names follow the order of the expansion, not of the input: "bash" comes before
  // "mcp__files__read" though it was given after it. In the wildcard case six withheld entries
  // shrink to two, as a required tool, a barred one, a blank and a repeated "bash" drop out.
  const Case cases[] = {
      {"policy tools of the groups are stripped", "team_leader", {"team", "workspace_read"}, {}, {}, {"read", "glob", "grep"}, {}},
      {"named tools outside the catalog stay", "employee", {}, {"mcp__files__read", "send_message", "bash"}, {}, {"bash", "mcp__files__read"}, {}},
      {"wildcard keeps only configurable withheld names",
       "employee",
       {},
       {"*"},
       {" bash ", "send_message", "recruit_employee", "", "bash", "web_fetch"},
       {"*"},
       {"bash", "web_fetch"}},
      {"no role strips the policy tools all the same", "", {"team"}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    Check(c, EditableToolbox(c.role, c.groups, c.tools, c.disabled, kSkills, kDisabledMCP));
  }
}

}  // namespace
}  // namespace velmar::roletools
