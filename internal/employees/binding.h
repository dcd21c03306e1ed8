// Giving every member of a new conversation's roster its employee record, and taking the records
// back when the conversation is not stored after all.
//
// Thread-safety: any thread may call it; the caller holds the organisation lock
// (organisation_lock.h) from this call until the conversation is stored.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/conversation.h"

namespace velmar::store {
class EmployeeStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::employees {

// For each participant in roster order whose trimmed EmployeeID is blank: looks its position (Type)
// up among the enabled positions of the settings, builds its record (NewEmployee) with the next free
// number for its role, sets the participant's EmployeeID and Role from it and stores the record.
// Because each record is stored before the next number is chosen, the roster gets successive free
// numbers. Returns the conversation with those fields filled in; the conversation itself is not
// stored (the caller stores it), and it must already carry its team number and team name, which the
// records copy.
//
// Stops at the first failure (the position lookup's, a numbering error, the store's) and returns
// it; records stored for earlier participants stay stored.
base::Result<domain::Conversation> BindConversationParticipants(const base::Context& ctx,
                                                                store::SettingsReader& settings,
                                                                store::EmployeeStore& employees,
                                                                base::Time now,
                                                                domain::Conversation conversation);

// Deletes every stored employee record of the conversation, trying each one; the failures, joined
// (the listing's error alone when listing fails).
base::Status DeleteConversationEmployees(const base::Context& ctx, store::EmployeeStore& employees,
                                         std::string_view conversation_id);

}  // namespace velmar::employees
