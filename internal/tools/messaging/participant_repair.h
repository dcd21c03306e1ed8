// The repair of a team conversation stored without participants: it gets its leader, a participant
// of the team's leader position with its employee record, so that messages have someone to reach.
//
// Thread-safety: any thread may call it. The repair is a hire (employees::HireEmployee): it holds
// the organisation lock and tests the roster inside the store's participant update, so two calls
// that meet the same empty roster add one leader between them.
#pragma once

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/tools/team/organisation_stores.h"

namespace velmar::tools::messaging {

// conversation as it is when it has a participant. Otherwise hires the enabled position named by
// its team's LeaderAgentType as leader and returns the conversation read back; when another call
// added a participant meanwhile, returns the conversation as stored then. Errors: the position
// lookup's (store::ErrNotFound for a missing or disabled position), the hire's (such as
// "员工工号已用尽"), the store's. Every view of stores must be there.
base::Result<domain::Conversation> ensureConversationParticipants(const base::Context& ctx,
                                                                  const team::OrganisationStores& stores,
                                                                  domain::Conversation conversation);

}  // namespace velmar::tools::messaging
