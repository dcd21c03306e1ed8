// The edit of an interrupted chat message: the cancelled turn is replaced by a new one with the
// edited message, and the agent's queue moves on.
#include <algorithm>

#include "internal/domain/id.h"
#include "internal/domain/run.h"
#include "internal/gateway/channels.h"
#include "internal/gateway/delivery_core.h"
#include "internal/gateway/diagnostics.h"
#include "internal/gateway/ids.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_history_store.h"
#include "internal/store/turn_store.h"

namespace velmar::gateway {
namespace {

// "turn" + 24 hex digits: never "turn-" + the message's ID, which names the turn a delivery of that
// message makes.
constexpr std::string_view kRewrittenTurnIDPrefix = "turn";

// How long a rewrite waits for the task of the turn's cancelled run to write its last event.
constexpr base::Duration kRunEndWait = std::chrono::seconds(5);

bool hasUnfinishedRun(const std::vector<domain::Run>& runs, std::string_view turn_id) {
  return std::ranges::any_of(
      runs, [&](const domain::Run& run) { return run.TurnID == turn_id && !domain::RunStatusFinal(run.Status); });
}

}  // namespace

base::Status DeliveryCore::awaitEndedRunTasks(const base::Context& ctx, std::string_view conversation_id,
                                              std::string_view turn_id) {
  if (!deps_.RunEnded) return base::Ok();
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Run> runs,
                          deps_.Stores.Runs->ListRunsByConversation(ctx, conversation_id));
  auto [bounded, cancel] = base::WithTimeout(ctx, kRunEndWait, clock());
  for (const domain::Run& run : runs) {
    if (run.TurnID != turn_id || !domain::RunStatusFinal(run.Status)) continue;
    if (!deps_.RunEnded(bounded, run.ID)) {
      cancel();
      return base::Fail(ErrTurnHasActiveRun);
    }
  }
  cancel();
  return base::Ok();
}

base::Result<UserMessageResult> DeliveryCore::rewriteTurn(const base::Context& ctx, std::string_view conversation_id,
                                                          std::string_view turn_id,
                                                          const std::vector<domain::ContentBlock>& content,
                                                          const std::vector<domain::PluginMention>& mentions) {
  if (!deps_.Stores.Complete()) return base::Fail(ErrMissingConversationGateway);
  if (!deps_.StartRun && !deps_.Runtime) return base::Fail(ErrMissingAgentRuntime);
  // Outside the delivery lock: the task of an ending run takes it to hand the agent's queue on.
  // The rewrite deletes the old run's events, so none may still be on its way.
  VELMAR_TRY(awaitEndedRunTasks(ctx, conversation_id, turn_id));
  // The run check below and the store's own checks see a queue that nothing else changes.
  std::lock_guard lock(deliveryLock(conversation_id));

  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          deps_.Stores.Conversations->GetConversation(ctx, conversation_id));
  VELMAR_ASSIGN_OR_RETURN(domain::ConversationTurn old_turn,
                          deps_.Stores.Turns->GetConversationTurn(ctx, turn_id));
  if (old_turn.ConversationID != conversation.ID) return base::Fail(store::ErrNotFound);
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Run> runs,
                          deps_.Stores.Runs->ListRunsByConversation(ctx, conversation.ID));
  if (hasUnfinishedRun(runs, old_turn.ID)) return base::Fail(ErrTurnHasActiveRun);

  const domain::ID new_turn_id = domain::NewID(kRewrittenTurnIDPrefix);
  const domain::Message message{.ID = domain::NewID(kMessageIDPrefix),
                                .ConversationID = conversation.ID,
                                .AgentID = old_turn.AgentID,
                                .Role = std::string(domain::kRoleUser),
                                .Content = content,
                                .PluginMentions = mentions,
                                .TurnID = new_turn_id,
                                .CreatedAt = clock().Now().UTC()};
  const domain::ConversationTurn turn{
      .ID = new_turn_id,
      .ConversationID = conversation.ID,
      .AgentID = old_turn.AgentID,
      .TriggerMessageID = message.ID,
      .Source = {.Kind = std::string(domain::kTurnSourceHuman),
                 .Channel = std::string(kChannelChat),
                 .SourceMessageID = message.ID,
                 .SenderName = old_turn.Source.SenderName,
                 .SenderAppearance = old_turn.Source.SenderAppearance},
      .Status = std::string(domain::kRunQueued),
      .ReasoningEffort = old_turn.ReasoningEffort,
      .ToolPermissionMode = old_turn.ToolPermissionMode,
      .Diagnostics = diagnosticsFromContext(ctx),
      .TraceOrigin = traceOriginFromContext(ctx),
      .CreatedAt = message.CreatedAt};
  VELMAR_TRY(
      deps_.Stores.TurnHistory->RewriteCancelledTurn(ctx, conversation.ID, old_turn.ID, turn, message));

  publishMessageAdded(ctx, message, turn);
  // The rewrite has taken place whatever the start does: a run that cannot be created leaves the
  // new turn "failed", where the history shows it.
  auto run_id = startNextTurnLocked(ctx, turn.AgentID, conversation);
  return UserMessageResult{.Message = message, .RunID = run_id.value_or(domain::ID()), .TurnID = turn.ID};
}

}  // namespace velmar::gateway
