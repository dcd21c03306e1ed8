#include "internal/gateway/errors.h"

namespace velmar::gateway {

const base::Error ErrAgentBusy = base::Error::Sentinel("agent is busy");
const base::Error ErrTurnHasActiveRun =
    base::Error::Sentinel("turn has active run", base::ErrorKind::kFailedPrecondition);
const base::Error ErrMissingAgentRuntime = base::Error::Sentinel("missing agent runtime");
const base::Error ErrMissingConversationGateway = base::Error::Sentinel("missing conversation gateway");
const base::Error ErrMissingAgentInbox = base::Error::Sentinel("missing agent inbox");

}  // namespace velmar::gateway
