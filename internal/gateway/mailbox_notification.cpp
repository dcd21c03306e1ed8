// Mailbox hints: how a recipient learns of a mailbox message, as urgently as the sender asked.
#include <string>

#include "internal/base/time.h"
#include "internal/gateway/delivery_core.h"
#include "internal/gateway/diagnostics.h"
#include "internal/gateway/inbox_batch.h"
#include "internal/gateway/mailbox_hint.h"
#include "internal/gateway/service.h"

namespace velmar::gateway {

base::Result<domain::ID> Service::QueueMailboxMessage(const base::Context& ctx, std::string_view agent_id,
                                                      std::string_view mailbox_message_id, std::string_view urgency,
                                                      const domain::Conversation& conversation,
                                                      std::string_view inbox_source,
                                                      std::string_view tool_permission_mode,
                                                      const domain::ConversationTurnSource& source) {
  return enqueueMailboxNotification(ctx, conversation, agent_id, mailbox_message_id, urgency, inbox_source,
                                    tool_permission_mode, source);
}

// Stores the hint first, then tries to start a turn with it at once, and leaves the rest to the
// wake guard. The result is the delivery's ID when a turn started here; an empty ID is a success
// too, and means that the hint is stored but this call started nothing.
base::Result<domain::ID> Service::enqueueMailboxNotification(const base::Context& ctx,
                                                             const domain::Conversation& conversation,
                                                             std::string_view agent_id,
                                                             std::string_view mailbox_message_id,
                                                             std::string_view urgency, std::string_view inbox_source,
                                                             std::string_view tool_permission_mode,
                                                             const domain::ConversationTurnSource& source) {
  const ServiceDeps& deps = core_->deps();
  if (!deps.Inbox || !deps.Stores.Complete()) return base::Fail(ErrMissingAgentInbox);
  const std::string mode(inboxModeForUrgency(urgency));
  VELMAR_TRY(deps.Inbox->AddInboxMessage(
      ctx, mailboxHintEntry(ctx, conversation.ID, agent_id, mailbox_message_id, mode, inbox_source, source,
                            deps.Clock->Now().UTC())));
  // A silent hint returns before any claim or wake, so it starts no turn and no guard by itself.
  if (mode == domain::kInboxModeSilent) return domain::ID();

  // A busy agent: a "steer" hint reaches the running agent between its model calls; whatever is
  // still pending once it is idle, the wake guard delivers.
  VELMAR_ASSIGN_OR_RETURN(std::optional<domain::ID> active,
                          core_->activeRunIDWithError(ctx, conversation.ID, agent_id));
  if (active) {
    core_->WakeAgentInbox(agent_id, tool_permission_mode, mode, conversation);
    return domain::ID();
  }
  // The claim can bring older entries of the same mode along with the new hint; they all go into
  // one trigger.
  VELMAR_ASSIGN_OR_RETURN(domain::AgentInboxBatch batch, deps.Inbox->Claim(ctx, conversation.ID, agent_id, mode));
  if (batch.Entries.empty()) {
    // Someone else took the entries; what arrives next is the guard's.
    core_->WakeAgentInbox(agent_id, tool_permission_mode, mode, conversation);
    return domain::ID();
  }

  domain::Message trigger = inboxBatchTrigger(conversation.ID, agent_id, batch, deps.Clock->Now().UTC());
  // The agent can become busy after the check above, so the delivery must refuse instead of
  // disturbing that run. The caller's source is used as given, while the wake guard has to rebuild
  // it from the entries.
  auto delivered = core_->deliverToAgentWithOptions(inboxDiagnosticsContext(ctx, batch), agent_id, "",
                                                    tool_permission_mode, conversation, std::move(trigger),
                                                    {.RejectWhenBusy = true, .Source = source});
  // The claim is given back before the wake, so that the guard can claim the entries again.
  // Background keeps a cancelled ctx from stopping the release.
  if (!delivered) {
    (void)deps.Inbox->Release(base::Context::Background(), batch.ClaimID);
    core_->WakeAgentInbox(agent_id, tool_permission_mode, mode, conversation);
    // Losing the race to another run is no failure, since the guard will deliver later. Other
    // errors are reported to the caller, with the guard already woken to retry.
    if (base::Is(delivered.error(), ErrAgentBusy)) return domain::ID();
    return base::Fail(delivered.error());
  }
  // Acknowledged only after the delivery succeeded, because acknowledging removes the entries and
  // a failed delivery still needs them.
  VELMAR_TRY(deps.Inbox->Ack(ctx, batch.ClaimID));
  return delivered;
}

}  // namespace velmar::gateway
