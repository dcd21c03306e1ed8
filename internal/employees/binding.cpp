#include "internal/employees/binding.h"

#include "internal/agentmanager/manager.h"
#include "internal/base/text.h"
#include "internal/employees/employee_numbers.h"
#include "internal/employees/employee_record.h"
#include "internal/store/store.h"

namespace velmar::employees {

base::Result<domain::Conversation> BindConversationParticipants(const base::Context& ctx, store::Store& store,
                                                                base::Time now, domain::Conversation conversation) {
  const agentmanager::Manager positions(&store);
  for (domain::ConversationAgent& participant : conversation.Participants) {
    if (!base::TrimSpace(participant.EmployeeID).empty()) continue;
    VELMAR_ASSIGN_OR_RETURN(const domain::AgentConfig position, positions.FindEnabled(ctx, participant.Type));
    VELMAR_ASSIGN_OR_RETURN(const domain::Employee employee,
                            AssignEmployeeID(ctx, store, NewEmployee(now, conversation, participant, position)));
    participant.EmployeeID = employee.ID;
    participant.Role = employee.Role;
    VELMAR_TRY(store.CreateEmployee(ctx, employee));
  }
  return conversation;
}

}  // namespace velmar::employees
