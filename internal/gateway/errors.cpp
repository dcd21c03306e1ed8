/*
 * Defines the gateway's sentinel errors in one place, so that callers in other source files
 * compare against the same objects. The header has to be included, because its extern declarations
 * give these constants external linkage.
 */
#include "internal/gateway/errors.h"

namespace velmar::gateway {

const base::Error ErrAgentBusy = base::Error::Sentinel("agent is busy", base::ErrorKind::kFailedPrecondition);
const base::Error ErrTurnHasActiveRun =
    base::Error::Sentinel("turn has active run", base::ErrorKind::kFailedPrecondition);
const base::Error ErrMissingAgentRuntime =
    base::Error::Sentinel("missing agent runtime", base::ErrorKind::kInternal);
const base::Error ErrMissingConversationGateway =
    base::Error::Sentinel("missing conversation gateway", base::ErrorKind::kInternal);
const base::Error ErrMissingAgentInbox =
    base::Error::Sentinel("missing agent inbox", base::ErrorKind::kInternal);

}  // namespace velmar::gateway
