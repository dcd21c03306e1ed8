// The company role policy: who may write to whom across teams, and whether an employee may recruit
// a position into a team. An employee's team is its conversation (Employee::ConversationID). Roles
// are compared exactly ("Team_Leader" is no role).
//
// Thread-safety: stateless; any thread may call it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/conversation.h"
#include "internal/domain/employee.h"

namespace velmar::permissions {

// The answer to a recruiting request: refused ones carry the reason shown to the recruiter.
struct RecruitDecision {
  bool Allowed = false;
  std::string Reason;  // empty when allowed

  bool operator==(const RecruitDecision&) const = default;
};

class CompanyRolePolicy {
 public:
  // Never to oneself, and never between employees without ID. The chairman may write to anyone
  // else; the executive assistant to team leaders and employees; everyone else to the members of
  // its own team and to the executive assistant.
  bool CanSendMessage(const domain::Employee& sender, const domain::Employee& target) const;

  // Only a team leader recruits, and only a position type (trimmed) that the team lists among its
  // agent types (compared trimmed), while fewer participants than the entry's MaxCount are of that
  // exact type (a MaxCount of 0 or less sets no limit). Reasons: "当前权限不能招聘员工",
  // "position_type is required", "岗位类型 <type> 不在团队 <team name> 的可招聘范围内",
  // "岗位类型 <type> 已达到招聘数量上限 <MaxCount>".
  RecruitDecision CanRecruitInTeam(const std::vector<domain::ConversationAgent>& participants,
                                   const domain::Employee& recruiter, std::string_view position_type,
                                   const domain::ConversationTeam& team) const;
};

}  // namespace velmar::permissions
