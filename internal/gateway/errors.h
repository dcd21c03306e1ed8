// The error values of the messaging gateway, compared by identity (base::Is) by its callers.
#pragma once

#include "internal/base/error.h"

namespace velmar::gateway {

// The agent has an active run and the caller asked for an idle agent only. Callers that can wait
// (the wake guard, the mailbox path) try again later; the others report the agent as busy.
extern const base::Error ErrAgentBusy;  // "agent is busy"; kFailedPrecondition

// A turn to rewrite still has a run that has not ended (kFailedPrecondition).
extern const base::Error ErrTurnHasActiveRun;  // "turn has active run"

// The gateway was built without what the operation needs (kInternal).
extern const base::Error ErrMissingAgentRuntime;         // "missing agent runtime": no store, or no way to start a run
extern const base::Error ErrMissingConversationGateway;  // "missing conversation gateway": no store
extern const base::Error ErrMissingAgentInbox;           // "missing agent inbox": no inbox (or no store)

}  // namespace velmar::gateway
