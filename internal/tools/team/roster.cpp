/*
 * Resolves an agent to its employee record and decides which records that employee may see. A
 * failed load and an unbound agent both come back as nullopt, so callers cannot tell them apart.
 */
#include "internal/tools/team/roster.h"

#include "internal/base/text.h"
#include "internal/store/employee_store.h"

namespace velmar::tools::team {

std::optional<domain::Employee> currentEmployee(const base::Context& ctx, store::EmployeeStore* employees,
                                                std::string_view agent_id,
                                                const domain::Conversation& conversation) {
  if (employees == nullptr) return std::nullopt;
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    // A matching participant with a blank employee ID does not end the search, as a later entry
    // may still match.
    if (participant.ID != agent_id || base::TrimSpace(participant.EmployeeID).empty()) continue;
    auto employee = employees->GetEmployee(ctx, participant.EmployeeID);
    if (!employee) return std::nullopt;
    return std::move(*employee);
  }
  return std::nullopt;
}

bool employeeVisibleTo(const domain::Employee& viewer, const domain::Employee& candidate) {
  // Tested before any role, so even a chairman does not see an inactive employee.
  if (candidate.Status != domain::kEmployeeStatusActive || viewer.ID.empty() || candidate.ID.empty()) return false;
  return viewer.ID == candidate.ID || viewer.Role == domain::kEmployeeRoleChairman ||
         viewer.Role == domain::kEmployeeRoleExecutiveAssistant ||
         (!viewer.ConversationID.empty() && viewer.ConversationID == candidate.ConversationID) ||
         candidate.Role == domain::kEmployeeRoleExecutiveAssistant;
}

}  // namespace velmar::tools::team
