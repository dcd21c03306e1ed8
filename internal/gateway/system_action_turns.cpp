// Work of the system's own for one agent (a self-review, a manual compression), stored and started
// beside the turn queue but under its lock.
#include <algorithm>

#include "internal/domain/run.h"
#include "internal/domain/turn_page.h"
#include "internal/gateway/delivery_core.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_history_store.h"
#include "internal/store/turn_store.h"

namespace velmar::gateway {

base::Result<bool> DeliveryCore::agentWorkingLocked(const base::Context& ctx, std::string_view conversation_id,
                                                    std::string_view agent_id) {
  VELMAR_ASSIGN_OR_RETURN(std::optional<domain::ID> active, activeRunIDWithError(ctx, conversation_id, agent_id));
  if (active) return true;
  // The newest page lists every unfinished turn of the agent, whatever its limit.
  VELMAR_ASSIGN_OR_RETURN(domain::ConversationTurnPage page,
                          deps_.Stores.TurnHistory->ListConversationTurnPage(
                              ctx, conversation_id, {.Limit = 1, .AgentID = std::string(agent_id)}));
  return std::ranges::any_of(page.Turns, [](const domain::ConversationTurnSnapshot& snapshot) {
    return domain::RunStatusBusy(snapshot.Turn.Status);
  });
}

base::Result<bool> DeliveryCore::startSystemActionTurn(const base::Context& ctx, const SystemActionWork& work,
                                                       const std::function<bool()>& start) {
  if (!deps_.Stores.Complete()) return base::Fail(ErrMissingConversationGateway);
  std::lock_guard lock(deliveryLock(work.Turn.ConversationID));
  VELMAR_ASSIGN_OR_RETURN(bool working, agentWorkingLocked(ctx, work.Turn.ConversationID, work.Turn.AgentID));
  if (working) return base::Fail(ErrAgentBusy);
  VELMAR_TRY(deps_.Stores.Turns->CreateConversationTurnWithMessage(ctx, work.Turn, work.Message));
  if (work.Run) {
    if (auto created = deps_.Stores.Runs->CreateRun(ctx, *work.Run); !created) {
      domain::ConversationTurn failed = work.Turn;
      failed.Status = std::string(domain::kRunFailed);
      failed.FinishedAt = clock().Now().UTC();
      failed.Error = created.error().Text();
      // The creation error is what the caller must see.
      (void)deps_.Stores.Turns->UpdateConversationTurn(base::WithoutCancel(ctx), failed);
      return base::Fail(created.error());
    }
  }
  return start();
}

}  // namespace velmar::gateway
