/*
 * Deletes a team in two stages, first its employee records and then its conversation, and undoes
 * the first stage when something fails. DeleteByConversationID takes the organisation lock, reads
 * and checks the conversation, and passes it to deleteConversation, which falls back on
 * rollbackDeletedEmployees.
 */
#include "internal/application/teamdeletion/deletion.h"

#include <optional>
#include <ranges>
#include <vector>

#include "internal/base/error_join.h"
#include "internal/domain/employee.h"
#include "internal/employees/organisation_lock.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/teams/errors.h"

namespace velmar::application::teamdeletion {
namespace {

// Stores the deleted records again, last deleted first; every failure is kept and none stops the loop.
std::optional<base::Error> rollbackDeletedEmployees(const base::Context& ctx, store::EmployeeStore& records,
                                                    const std::vector<domain::Employee>& deleted) {
  std::vector<base::Error> failures;
  for (const domain::Employee& employee : std::views::reverse(deleted)) {
    if (base::Status restored = records.CreateEmployee(ctx, employee); !restored) {
      failures.push_back(restored.error());
    }
  }
  // No failures join to no error, which the caller reads as a complete restore.
  return base::JoinErrors(failures);
}

base::Status deleteConversation(const base::Context& ctx, store::ConversationStore& conversations,
                                store::EmployeeStore& records, const domain::Conversation& conversation) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Employee> employees, records.ListEmployees(ctx));
  // Holds only records whose deletion succeeded, so the rollback does not insert one that is still
  // stored.
  std::vector<domain::Employee> deleted;
  base::Status status = base::Ok();
  for (const domain::Employee& employee : employees) {
    if (employee.ConversationID != conversation.ID) continue;
    status = records.DeleteEmployee(ctx, employee.ID);
    if (!status) break;
    deleted.push_back(employee);
  }
  // Skipped after a failed employee delete, and reached at once when the team has no employees,
  // since status starts as Ok.
  if (status) status = conversations.DeleteConversation(ctx, conversation.ID);
  if (status) return status;
  // The failure may come from ctx being cancelled, in which case a restore under the same context
  // would fail as well.
  if (std::optional<base::Error> restore =
          rollbackDeletedEmployees(base::WithoutCancel(ctx), records, deleted)) {
    return base::Fail(*base::JoinErrors({status.error(), *restore}));
  }
  return status;
}

}  // namespace

base::Result<domain::Conversation> DeleteByConversationID(const base::Context& ctx,
                                                          store::ConversationStore* conversations,
                                                          store::EmployeeStore* employees,
                                                          std::string_view conversation_id) {
  if (conversations == nullptr || employees == nullptr) return base::Fail(teams::ErrTeamStoreMissing);
  // Taken before the conversation is read, so that the check, the deletes and a possible restore
  // happen under one hold.
  auto organisation = employees::HoldOrganisationLock();
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          conversations->GetConversation(ctx, conversation_id));
  if (conversation.Kind != domain::kConversationKindTeam) return base::Fail(teams::ErrCompanyOfficeNotDeletable);
  VELMAR_TRY(deleteConversation(ctx, *conversations, *employees, conversation));
  return conversation;
}

}  // namespace velmar::application::teamdeletion
