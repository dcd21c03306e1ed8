// The start-up recovery of the run tracker (run_tracker.h).
#include <algorithm>

#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/domain/event.h"
#include "internal/domain/turn_page.h"
#include "internal/gateway/ids.h"
#include "internal/runtracking/run_tracker.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_history_store.h"
#include "internal/store/turn_store.h"

namespace velmar::runtracking {

// The store names the conversations worth visiting, and each one is settled from its runs, then,
// unless only out-of-line turns are asked for, from its busy turns without a run. Every stored
// change that should move a queue on adds its agent to one shared set, and the gateway is called
// only when the last conversation is settled.
void RunTracker::CancelAbandonedRuns(const base::Context& ctx, store::RecoveryWork work) {
  if (!hasStore()) return;
  // Only the conversations with something left unfinished or out of line: a large state at rest
  // must not cost its start-up two reads per conversation.
  auto conversation_ids = deps_.Runs->ListConversationsToRecover(ctx, work);
  if (!conversation_ids) return;
  const bool settle_unfinished = work != store::RecoveryWork::kOutOfLine;
  // A set, so an agent with several recovered runs or turns in one conversation is still woken
  // once.
  std::set<AgentKey> wake;
  for (const domain::ID& conversation_id : *conversation_ids) {
    recoverConversation(ctx, conversation_id, settle_unfinished, wake);
  }
  if (!gateway_) return;
  // Not earlier: a turn started while its conversation is still being recovered could be claimed
  // with no run yet, and cancelRunlessBusyTurns would cancel it.
  for (const auto& [conversation_id, agent_id] : wake) (void)gateway_->StartNextTurn(ctx, conversation_id, agent_id);
}

void RunTracker::recoverConversation(const base::Context& ctx, const std::string& conversation_id,
                                     bool settle_unfinished, std::set<AgentKey>& wake) {
  auto runs = deps_.Runs->ListRunsByConversation(ctx, conversation_id);
  if (!runs) return;
  for (const domain::Run& run : *runs) {
    if (domain::RunStatusFinal(run.Status)) {
      auto changed = syncRecoveredRunTurn(ctx, run);
      // An error and an unchanged turn both leave the queue alone.
      if (changed && *changed) wake.insert({run.ConversationID, run.AgentID});
    } else if (settle_unfinished && cancelAbandonedRun(ctx, run)) {
      wake.insert({run.ConversationID, run.AgentID});
    }
  }
  if (settle_unfinished) cancelRunlessBusyTurns(ctx, conversation_id, wake);
}

// A crash between a turn's claim and its run's creation leaves the turn busy with no run to
// recover it through, and a busy turn blocks its agent's queue for good.
void RunTracker::cancelRunlessBusyTurns(const base::Context& ctx, const std::string& conversation_id,
                                        std::set<AgentKey>& wake) {
  // The newest page lists every unfinished turn whatever its limit.
  auto page = deps_.TurnHistory->ListConversationTurnPage(ctx, conversation_id, {.Limit = 1});
  if (!page) return;
  for (const domain::ConversationTurnSnapshot& snapshot : page->Turns) {
    // A turn with any run, finished or not, is left to the run loop. A queued turn has no run
    // either, but it is not busy and keeps its place in the queue.
    if (!domain::RunStatusBusy(snapshot.Turn.Status) || !snapshot.Runs.empty()) continue;
    domain::ConversationTurn turn = snapshot.Turn;
    turn.Status = std::string(domain::kRunCancelled);
    turn.FinishedAt = clock_.Now().UTC();
    turn.Error = std::string(kAbandonedRunError);
    if (deps_.Turns->UpdateConversationTurn(ctx, turn)) wake.insert({turn.ConversationID, turn.AgentID});
  }
}

base::Status RunTracker::cancelAbandonedRun(const base::Context& ctx, domain::Run run) {
  if (!hasStore() || domain::RunStatusFinal(run.Status)) return base::Ok();
  // Read once, so that the run, its turn (through syncRecoveredRunTurn) and the event all carry
  // the same instant.
  const base::Time now = clock_.Now().UTC();
  run.Status = std::string(domain::kRunCancelled);
  run.FinishedAt = now;
  run.Error = std::string(kAbandonedRunError);
  // The run goes first: if the turn's write then fails, the run is already final, and a later
  // recovery visiting the conversation takes the finished-run branch and repairs the turn.
  VELMAR_TRY(deps_.Runs->UpdateRun(ctx, run));
  // Only an error stops here; false, for a missing or matching turn, still lets the event be
  // stored.
  VELMAR_TRY(syncRecoveredRunTurn(ctx, run));
  return deps_.Runs->AppendEvent(ctx, {.ID = domain::NewID(gateway::kEventIDPrefix),
                                       .Type = std::string(domain::kEventRunCancelled),
                                       .RunID = run.ID,
                                       .ConversationID = run.ConversationID,
                                       .Payload = base::AnyJson{{"error", kAbandonedRunError}},
                                       .CreatedAt = now});
}

base::Result<bool> RunTracker::syncRecoveredRunTurn(const base::Context& ctx, const domain::Run& run) {
  if (run.TurnID.empty()) return false;
  auto turn = deps_.Turns->GetConversationTurn(ctx, run.TurnID);
  if (!turn) {
    // A deleted turn is no failure, otherwise its run's cancellation would end without an event
    // and without waking the agent. Other store errors are passed on.
    if (base::Is(turn.error(), store::ErrNotFound)) return false;
    return base::Fail(turn.error());
  }
  // Times are compared as instants, so one written at another offset causes no write and no
  // restart of the queue.
  if (turn->Status == run.Status && turn->StartedAt.Equal(run.StartedAt) && turn->FinishedAt.Equal(run.FinishedAt) &&
      turn->Error == run.Error) {
    return false;
  }
  turn->Status = run.Status;
  turn->StartedAt = run.StartedAt;
  turn->FinishedAt = run.FinishedAt;
  turn->Error = run.Error;
  VELMAR_TRY(deps_.Turns->UpdateConversationTurn(ctx, *turn));
  return true;
}

}  // namespace velmar::runtracking
