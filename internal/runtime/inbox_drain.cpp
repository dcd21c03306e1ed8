// The run's drains of the agent's inbox: "steer", "queued" and "silent" entries when the run starts,
// "steer" entries after every model call.
#include "internal/runtime/runtime.h"

namespace velmar::runtime {

base::Result<int> Runtime::drainInitialInboxMessages(const base::Context& ctx, domain::AgentState& state) {
  int total = 0;
  for (std::string_view mode : {"steer", "queued", "silent"}) {
    VELMAR_ASSIGN_OR_RETURN(int drained, drainInboxMode(ctx, state, mode));
    total += drained;
  }
  return total;
}

base::Result<int> Runtime::drainInboxMode(const base::Context& ctx, domain::AgentState& state,
                                          std::string_view mode) {
  if (!Inbox) return 0;
  VELMAR_ASSIGN_OR_RETURN(domain::AgentInboxBatch batch,
                          Inbox->Claim(ctx, state.Conversation.ID, state.AgentConfig.ID, mode));
  if (batch.ClaimID.empty()) return 0;
  // Entries are not injected into a running run yet: the claim is given back at once, and the
  // gateway's wake guard delivers the entries as a turn of their own once this run has ended. A
  // failed release only delays them until the claim lapses.
  (void)Inbox->Release(base::WithoutCancel(ctx), batch.ClaimID);
  return 0;
}

}  // namespace velmar::runtime
