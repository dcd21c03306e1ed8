/*
 * Creates and stores employee records for roster members that lack one, and deletes the records
 * belonging to one conversation. Binding stops at the first error, while deletion carries on past
 * errors and reports them together. Records left by a binding that failed midway can be removed by
 * the deletion, which finds them by conversation ID.
 */
#include "internal/employees/binding.h"

#include <vector>

#include "internal/agentmanager/manager.h"
#include "internal/base/error_join.h"
#include "internal/base/text.h"
#include "internal/employees/employee_numbers.h"
#include "internal/employees/employee_record.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"

namespace velmar::employees {

base::Result<domain::Conversation> BindConversationParticipants(const base::Context& ctx,
                                                                store::SettingsReader& settings,
                                                                store::EmployeeStore& employees,
                                                                base::Time now,
                                                                domain::Conversation conversation) {
  const agentmanager::Manager positions(&settings);
  // The loop variable must be a reference: the ID and role are written into the local conversation
  // that is returned. After a failure that conversation is dropped, so the caller gets an error
  // and no half-filled roster.
  for (domain::ConversationAgent& participant : conversation.Participants) {
    // An ID of spaces alone counts as blank and is replaced; a participant that already has an ID
    // keeps both its ID and its role.
    if (!base::TrimSpace(participant.EmployeeID).empty()) continue;
    VELMAR_ASSIGN_OR_RETURN(const domain::AgentConfig position, positions.FindEnabled(ctx, participant.Type));
    VELMAR_ASSIGN_OR_RETURN(
        const domain::Employee employee,
        AssignEmployeeID(ctx, employees, NewEmployee(now, conversation, participant, position)));
    participant.EmployeeID = employee.ID;
    participant.Role = employee.Role;
    VELMAR_TRY(employees.CreateEmployee(ctx, employee));
  }
  return conversation;
}

base::Status DeleteConversationEmployees(const base::Context& ctx, store::EmployeeStore& employees,
                                         std::string_view conversation_id) {
  // The listing covers the employees of every conversation, so the ID check in the loop is what
  // keeps other teams' records from being deleted.
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Employee> stored, employees.ListEmployees(ctx));
  std::vector<base::Error> failures;
  for (const domain::Employee& employee : stored) {
    if (employee.ConversationID != conversation_id) continue;
    if (base::Status deleted = employees.DeleteEmployee(ctx, employee.ID); !deleted) {
      failures.push_back(deleted.error());
    }
  }
  // With no failures there is nothing to join and the result is Ok, also when no record matched
  // the conversation.
  if (std::optional<base::Error> joined = base::JoinErrors(failures)) return base::Fail(*joined);
  return base::Ok();
}

}  // namespace velmar::employees
