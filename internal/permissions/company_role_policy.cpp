/*
 * Answers two permission questions through guard clauses whose order carries the rules: the first
 * one that matches returns. It works from its arguments alone and changes none of them, so a
 * recruiting answer is only as current as the participant list the caller passes in. A refused
 * recruiting request names the check that failed.
 */
#include "internal/permissions/company_role_policy.h"

#include <algorithm>

#include "internal/base/text.h"

namespace velmar::permissions {
namespace {

RecruitDecision refuse(std::string reason) { return {.Allowed = false, .Reason = std::move(reason)}; }

}  // namespace

bool CompanyRolePolicy::CanSendMessage(const domain::Employee& sender, const domain::Employee& target) const {
  if (sender.ID.empty() || target.ID.empty() || sender.ID == target.ID) return false;
  if (sender.Role == domain::kEmployeeRoleChairman) return true;
  if (sender.Role == domain::kEmployeeRoleExecutiveAssistant) {
    // The assistant's answer is final here, so neither a shared team nor the assistant exception
    // below can widen it: assistant to assistant is refused.
    return target.Role == domain::kEmployeeRoleTeamLeader || target.Role == domain::kEmployeeRoleEmployee;
  }
  // Without the empty check, two employees who both lack a conversation would compare equal and
  // count as one team.
  const bool same_team = !sender.ConversationID.empty() && sender.ConversationID == target.ConversationID;
  return same_team || target.Role == domain::kEmployeeRoleExecutiveAssistant;
}

RecruitDecision CompanyRolePolicy::CanRecruitInTeam(const std::vector<domain::ConversationAgent>& participants,
                                                    const domain::Employee& recruiter,
                                                    std::string_view position_type_in,
                                                    const domain::ConversationTeam& team) const {
  const std::string position_type(base::TrimSpace(position_type_in));
  if (recruiter.ID.empty() || recruiter.Role != domain::kEmployeeRoleTeamLeader) {
    return refuse("当前权限不能招聘员工");
  }
  if (position_type.empty()) return refuse("position_type is required");
  // When a type is listed twice, the first entry in AgentTypes decides the limit.
  auto entry = std::find_if(team.AgentTypes.begin(), team.AgentTypes.end(), [&](const domain::TeamAgentConfig& e) {
    return base::TrimSpace(e.Type) == position_type;
  });
  if (entry == team.AgentTypes.end()) {
    return refuse("岗位类型 " + position_type + " 不在团队 " + team.Name + " 的可招聘范围内");
  }
  if (entry->MaxCount > 0) {
    const auto staffed = std::count_if(participants.begin(), participants.end(),
                                       [&](const domain::ConversationAgent& p) { return p.Type == position_type; });
    if (staffed >= entry->MaxCount) {
      return refuse("岗位类型 " + position_type + " 已达到招聘数量上限 " + std::to_string(entry->MaxCount));
    }
  }
  return {.Allowed = true};
}

}  // namespace velmar::permissions
