/*
 * Passes turn-queue calls, inbox wakes and caller-built triggers on to one DeliveryCore, created
 * with the service and closed by it. Results and errors return as the core gives them. Both
 * trigger methods end in the same core delivery and differ only in the options they set.
 */
#include "internal/gateway/service.h"

#include <utility>

#include "internal/gateway/delivery_core.h"

namespace velmar::gateway {

Service::Service(ServiceDeps deps) : core_(std::make_shared<DeliveryCore>(std::move(deps))) {}

// The body runs before core_ is released, so the core is still there to be closed; after an
// explicit Close this second call does nothing.
Service::~Service() { Close(); }

void Service::Close() { core_->Close(); }

base::Result<StartedTurn> Service::StartNextTurn(const base::Context& ctx, std::string_view conversation_id,
                                                 std::string_view agent_id) {
  return core_->StartNextTurn(ctx, conversation_id, agent_id);
}

// The background context keeps the wake independent of any caller's cancellation. A failure is
// dropped here, so callers that need the error or the IDs use StartNextTurn.
void Service::WakeNextTurn(std::string_view conversation_id, std::string_view agent_id) {
  (void)core_->StartNextTurn(base::Context::Background(), conversation_id, agent_id);
}

base::Result<UserMessageResult> Service::RewriteTurn(const base::Context& ctx, std::string_view conversation_id,
                                                     std::string_view turn_id,
                                                     const std::vector<domain::ContentBlock>& content,
                                                     const std::vector<domain::PluginMention>& mentions) {
  return core_->rewriteTurn(ctx, conversation_id, turn_id, content, mentions);
}

base::Result<bool> Service::StartSystemActionTurn(const base::Context& ctx, const SystemActionWork& work,
                                                  const std::function<bool()>& start) {
  return core_->startSystemActionTurn(ctx, work, start);
}

void Service::WakeAgentInbox(std::string_view agent_id, std::string_view tool_permission_mode, std::string_view mode,
                             const domain::Conversation& conversation) {
  core_->WakeAgentInbox(agent_id, tool_permission_mode, mode, conversation);
}

base::Result<domain::ID> Service::DeliverExternalTrigger(const base::Context& ctx, std::string_view agent_id,
                                                         std::string_view tool_permission_mode,
                                                         const ExternalTrigger& trigger) {
  // With neither InboxEntry nor RejectWhenBusy set, a busy agent still gets a stored turn, which
  // waits in the queue, and the returned run ID is empty.
  return core_->deliverToAgentWithOptions(ctx, agent_id, "", tool_permission_mode, trigger.Conversation,
                                          trigger.Message, {.Source = trigger.Source});
}

base::Result<domain::ID> Service::DeliverGroupTriggerOrEnqueue(const base::Context& ctx, std::string_view agent_id,
                                                               std::string_view tool_permission_mode,
                                                               const GroupTrigger& trigger) {
  // InboxEntry changes only the busy case: the entry is queued and Message forms no turn, while an
  // idle agent gets a turn from Message and the entry goes unused. Callers therefore have to fill
  // both, since they cannot know which one will be delivered.
  return core_->deliverToAgentWithOptions(ctx, agent_id, "", tool_permission_mode, trigger.Conversation,
                                          trigger.Message,
                                          {.Source = trigger.Source, .InboxEntry = trigger.InboxEntry});
}

}  // namespace velmar::gateway
