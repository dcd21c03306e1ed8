/*
 * Checks the role policy with two tables of named cases, one for messages and one for recruiting.
 * Each table runs through a single loop that prints the case name on failure, and every case
 * stands alone because the policy keeps no state. The employees are built so that usually just one
 * rule can explain the expected answer.
 */
#include "internal/permissions/company_role_policy.h"

#include <gtest/gtest.h>

namespace velmar::permissions {
namespace {

// Employees land in "conv-dev" unless a conversation is given, so those built with two arguments
// are all teammates.
domain::Employee employee(std::string id, std::string_view role, std::string conversation = "conv-dev") {
  return {.ID = std::move(id), .ConversationID = std::move(conversation), .Role = std::string(role)};
}

TEST(CompanyRolePolicyTest, WhoMayWriteToWhom) {
  // The chairman has no conversation, so his permission to write cannot come from a shared team.
  const domain::Employee chairman = employee("0000", domain::kEmployeeRoleChairman, "");
  const domain::Employee assistant = employee("0001", domain::kEmployeeRoleExecutiveAssistant, "conv-office");
  // Shares "conv-office" with the first assistant. The refusal between them shows that the
  // same-team rule is not reached for an assistant.
  const domain::Employee other_assistant = employee("0009", domain::kEmployeeRoleExecutiveAssistant, "conv-office");
  const domain::Employee dev_leader = employee("0002", domain::kEmployeeRoleTeamLeader);
  const domain::Employee dev_member = employee("0003", domain::kEmployeeRoleEmployee);
  const domain::Employee ops_member = employee("0007", domain::kEmployeeRoleEmployee, "conv-ops");
  const domain::Employee ops_leader = employee("0008", domain::kEmployeeRoleTeamLeader, "conv-ops");
  const domain::Employee teamless = employee("0010", domain::kEmployeeRoleEmployee, "");
  const domain::Employee teamless_too = employee("0011", domain::kEmployeeRoleEmployee, "");
  // Its role and team are ordinary, so the missing ID alone explains the refusals: the chairman
  // could otherwise write to it, and it could otherwise write to the assistant.
  const domain::Employee nameless = employee("", domain::kEmployeeRoleEmployee);
  // Differs from the real role in spelling only. It matches no role branch and falls through to
  // the team rule: allowed towards dev_member in "conv-dev", refused towards ops_member in
  // "conv-ops".
  const domain::Employee odd_role = employee("0012", "Team_Leader");

  const struct {
    std::string name;
    domain::Employee sender, target;
    bool allowed;
  } cases[] = {
      {"a leader to another team's employee", dev_leader, ops_member, false},
      {"a leader to its own team's employee", dev_leader, dev_member, true},
      {"an employee to another team's leader", dev_member, ops_leader, false},
      {"a leader to the executive assistant", dev_leader, assistant, true},
      {"an employee to the executive assistant", ops_member, assistant, true},
      {"the assistant to a team leader", assistant, ops_leader, true},
      {"the assistant to an employee", assistant, dev_member, true},
      {"the assistant to the chairman", assistant, chairman, false},
      {"the assistant to another assistant", assistant, other_assistant, false},
      {"the chairman to an employee", chairman, ops_member, true},
      {"the chairman to the assistant", chairman, assistant, true},
      {"oneself", dev_member, dev_member, false},
      {"the chairman to himself", chairman, chairman, false},
      {"a target without ID", chairman, nameless, false},
      {"a sender without ID", nameless, assistant, false},
      {"two without team are no team", teamless, teamless_too, false},
      {"an unknown role is an ordinary one", odd_role, dev_member, true},
      {"an unknown role across teams", odd_role, ops_member, false},
  };
  const CompanyRolePolicy policy;
  for (const auto& c : cases) EXPECT_EQ(policy.CanSendMessage(c.sender, c.target), c.allowed) << c.name;
}

TEST(CompanyRolePolicyTest, RecruitingIsForLeadersWithinTheTeamsPositionsAndLimits) {
  // The padded " 003 " must still match a request for "003", and it is the one entry here with a
  // limit.
  const domain::ConversationTeam team{.Name = "研发",
                                      .AgentTypes = {{.Type = "002"}, {.Type = " 003 ", .MaxCount = 2}, {.Type = "006"}}};
  const std::vector<domain::ConversationAgent> two_testers{{.ID = "t1", .Type = "003"}, {.ID = "t2", .Type = "003"}};
  // Participant types are compared untrimmed, so this list counts as one "003", not two. With a
  // limit of 2, 1 >= 2 is false and the request passes, while two_testers gives 2 >= 2 and is
  // refused.
  const std::vector<domain::ConversationAgent> one_tester_one_padded{{.ID = "t1", .Type = "003"},
                                                                     {.ID = "t2", .Type = " 003 "}};
  // Seven holders of "002", whose entry sets no MaxCount, show that the count is not looked at
  // without a positive limit.
  const std::vector<domain::ConversationAgent> many_devs(7, {.ID = "d", .Type = "002"});
  const domain::Employee leader = employee("0002", domain::kEmployeeRoleTeamLeader);

  const struct {
    std::string name;
    std::vector<domain::ConversationAgent> participants;
    domain::Employee recruiter;
    std::string type;
    RecruitDecision want;
  } cases[] = {
      {"an employee", {}, employee("0003", domain::kEmployeeRoleEmployee), "002", {false, "当前权限不能招聘员工"}},
      {"the assistant", {}, employee("0001", domain::kEmployeeRoleExecutiveAssistant), "002",
       {false, "当前权限不能招聘员工"}},
      {"a leader without ID", {}, employee("", domain::kEmployeeRoleTeamLeader), "002", {false, "当前权限不能招聘员工"}},
      {"a blank type", {}, leader, "  ", {false, "position_type is required"}},
      {"a type the team does not list", {}, leader, "004", {false, "岗位类型 004 不在团队 研发 的可招聘范围内"}},
      {"the limit reached", two_testers, leader, "003", {false, "岗位类型 003 已达到招聘数量上限 2"}},
      {"a padded participant type is not counted", one_tester_one_padded, leader, " 003 ", {true, ""}},
      {"MaxCount 0 is no limit", many_devs, leader, "002", {true, ""}},
      {"a free type", {}, leader, "006", {true, ""}},
  };
  const CompanyRolePolicy policy;
  for (const auto& c : cases) {
    // Compares Allowed and Reason together, so the exact wording of each refusal is fixed here,
    // and an allowed answer must have an empty reason.
    EXPECT_EQ(policy.CanRecruitInTeam(c.participants, c.recruiter, c.type, team), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::permissions
