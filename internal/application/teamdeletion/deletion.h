// Deleting a team: its employee records for good (which frees their numbers, and the team number
// once no record bears it), then the conversation with everything the store keeps for it.
//
// Thread-safety: any thread may call it. It holds the organisation lock
// (employees/organisation_lock.h) throughout, so no hire or creation takes a freed number before a
// failed deletion has given it back.
#pragma once

#include <string_view>
#include <utility>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
}  // namespace velmar::store

namespace velmar::application::teamdeletion {

// Deletes the team conversation and returns it as it was. Refusals, with nothing deleted:
// teams::ErrTeamStoreMissing without either view; the store's error reading the conversation
// (store::ErrNotFound included) or listing the employees; teams::ErrCompanyOfficeNotDeletable for a
// conversation whose kind is not "team".
// The conversation's employee records are deleted one by one in listing order, then the
// conversation (one store transaction). When either step fails, the deleted records are stored
// again exactly as they were (in reverse order, under a context that can no longer be cancelled)
// and the conversation stays; the result is the failure, joined with the restore's failures when
// there were any.
base::Result<domain::Conversation> DeleteByConversationID(const base::Context& ctx,
                                                          store::ConversationStore* conversations,
                                                          store::EmployeeStore* employees,
                                                          std::string_view conversation_id);
// The same over one store value that serves both views (the whole store).
template <class Store>
base::Result<domain::Conversation> DeleteByConversationID(const base::Context& ctx, Store* store,
                                                          std::string_view conversation_id) {
  return DeleteByConversationID(ctx, store, store, conversation_id);
}

}  // namespace velmar::application::teamdeletion
