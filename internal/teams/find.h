// Finding a team by its number, as the executive assistant names teams.
//
// Thread-safety: any thread may call it.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"

namespace velmar::store {
class ConversationStore;
}  // namespace velmar::store

namespace velmar::teams {

// The first stored conversation, in listing order, whose trimmed TeamID equals the trimmed number
// ignoring letter case, when it is a team. Errors: ErrTeamStoreMissing without a store;
// ErrTeamIDRequired for a blank number; ErrCompanyOfficeNotDeletable when the number is the
// chairman's office's; store::ErrNotFound wrapped as "not found: 找不到团队 <number>" when no
// conversation bears it; a listing error as it is.
base::Result<domain::Conversation> FindByTeamID(const base::Context& ctx,
                                                store::ConversationStore* conversations,
                                                std::string_view team_id);

}  // namespace velmar::teams
