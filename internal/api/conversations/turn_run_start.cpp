/*
 * Leads from a message to a run in two steps: turnIDForMessage finds the message's turn, and
 * startOrGetTurnRun returns that turn's run or asks the gateway to start one. The sequence of
 * lookups, checks and writes sits in startOrGetRun. A run that already exists is returned before
 * anything is written, so asking again leaves the turn's stored settings as they were.
 */
#include "internal/api/conversations/turn_run_start.h"

#include <optional>

#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_store.h"

namespace velmar::api::conversations {

const base::Error ErrMessageHasNoTurn = base::Error::Sentinel("消息未关联会话轮次", base::ErrorKind::kInvalidArgument);
const base::Error ErrTurnNotStartable =
    base::Error::Sentinel("会话轮次当前不可启动", base::ErrorKind::kFailedPrecondition);

base::Result<std::string> turnIDForMessage(const base::Context& ctx, store::ConversationStore& conversations,
                                           std::string_view conversation_id, std::string_view message_id) {
  auto message = conversations.GetConversationMessage(ctx, conversation_id, message_id);
  // ErrNotFound is let through so that an absent message ends in the same ErrMessageHasNoTurn as
  // one without a turn; other store failures go up unchanged.
  if (!message && !base::Is(message.error(), store::ErrNotFound)) return base::Fail(message.error());
  if (!message || message->TurnID.empty()) return base::Fail(ErrMessageHasNoTurn);
  return message->TurnID;
}

namespace {

base::Result<domain::Run> startOrGetRun(const base::Context& ctx, store::TurnStore& turns,
                                        store::RunStore& runs, gateway::Service& gateway,
                                        std::string_view turn_id, std::string_view reasoning_effort,
                                        std::string_view tool_permission_mode) {
  VELMAR_ASSIGN_OR_RETURN(domain::ConversationTurn turn, turns.GetConversationTurn(ctx, turn_id));
  // Must come before the status check: a turn with a run may no longer be queued, and asking for
  // it again has to give that run, not ErrTurnNotStartable.
  VELMAR_ASSIGN_OR_RETURN(std::optional<domain::Run> existing, runs.FindTurnRun(ctx, turn.ConversationID, turn.ID));
  if (existing) return std::move(*existing);
  if (turn.Status != domain::kRunQueued) return base::Fail(ErrTurnNotStartable);

  turn.ReasoningEffort = std::string(reasoning_effort);
  turn.ToolPermissionMode = std::string(tool_permission_mode);
  // Saved before the gateway call because StartNextTurn receives only the conversation and agent,
  // not these settings. They also stay stored when another turn goes first.
  VELMAR_TRY(turns.UpdateConversationTurn(ctx, turn));
  VELMAR_ASSIGN_OR_RETURN(gateway::StartedTurn started, gateway.StartNextTurn(ctx, turn.ConversationID, turn.AgentID));
  // The gateway chooses the turn, so its answer may concern another one: asked for t2 while t1 is
  // ahead in the queue, it reports t1, and the caller gets the queued placeholder for t2 below.
  if (!started.RunID.empty() && started.TurnID == turn.ID) return runs.GetRun(ctx, started.RunID);
  return domain::Run{.ConversationID = turn.ConversationID,
                     .AgentID = turn.AgentID,
                     .TurnID = turn.ID,
                     .Status = std::string(domain::kRunQueued),
                     .CreatedAt = turn.CreatedAt};
}

}  // namespace

base::Result<domain::Run> startOrGetTurnRun(const base::Context& ctx, store::TurnStore& turns,
                                            store::RunStore& runs, gateway::Service& gateway,
                                            std::string_view turn_id, std::string_view reasoning_effort,
                                            std::string_view tool_permission_mode) {
  auto run = startOrGetRun(ctx, turns, runs, gateway, turn_id, reasoning_effort, tool_permission_mode);
  // Changing the kind in this wrapper covers every early return of startOrGetRun at once.
  if (!run) return base::Fail(base::Error::WithKind(base::ErrorKind::kInvalidArgument, run.error()));
  return run;
}

}  // namespace velmar::api::conversations
