// Reminders and the task board's messages: system messages that start a turn of the agent they
// are for, or wait queued while it works.
#include <string>

#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/gateway/channels.h"
#include "internal/gateway/delivery_core.h"
#include "internal/gateway/ids.h"
#include "internal/gateway/input_checks.h"
#include "internal/gateway/service.h"
#include "internal/gateway/system_messages.h"
#include "internal/store/conversation_store.h"

namespace velmar::gateway {
namespace {

// A keyed message's ID comes from its key, so that a repeat finds the first one; reminders and
// board notices keep IDs of their own.
domain::ID systemMessageID(std::string_view conversation_id, std::string_view agent_id, std::string_view source_kind,
                          std::string_view key) {
  // Without a key there is nothing to recognise a repeat by, so two equal texts become two
  // messages.
  if (key.empty()) return domain::NewID(kMessageIDPrefix);
  // Reminders and board notices go through different ID functions, so one key used for both does
  // not make them collide. For conv-1, a1 and a reminder key the ID starts with msg-reminder-, for
  // a board key with msg-board-.
  if (source_kind == domain::kTurnSourceSchedule) return reminderOccurrenceMessageID(conversation_id, agent_id, key);
  return boardNotificationMessageID(conversation_id, agent_id, key);
}

}  // namespace

// The occurrence key names one firing of a reminder. Passing the same key again delivers nothing
// new, so a caller may retry with it.
base::Result<domain::ID> Service::DeliverScheduledMessageToAgent(const base::Context& ctx,
                                                                 std::string_view conversation_id,
                                                                 std::string_view agent_id,
                                                                 std::string_view content,
                                                                 std::string_view occurrence_key) {
  return deliverInternalMessageToAgent(ctx, conversation_id, agent_id, content, domain::kTurnSourceSchedule,
                                       kChannelSchedule, occurrence_key);
}

// Passes an empty key, so every call is a message of its own, even with the same text.
base::Result<domain::ID> Service::DeliverBoardMessageToAgent(const base::Context& ctx,
                                                             std::string_view conversation_id,
                                                             std::string_view agent_id, std::string_view content) {
  return deliverInternalMessageToAgent(ctx, conversation_id, agent_id, content, domain::kTurnSourceBoard,
                                       kChannelBoard, "");
}

// Differs from the plain board message in its key, which makes a repeat for the same agent and
// conversation a no-op that succeeds with an empty ID.
base::Result<domain::ID> Service::DeliverBoardNotificationToAgent(const base::Context& ctx,
                                                                  std::string_view conversation_id,
                                                                  std::string_view agent_id,
                                                                  std::string_view notification_key,
                                                                  std::string_view content) {
  // An empty key would fall back to a fresh ID and lose the protection against repeats, so it is
  // refused. This check comes before the store check in the shared method.
  if (base::TrimSpace(notification_key).empty()) return base::Fail("notification_key is required");
  return deliverInternalMessageToAgent(ctx, conversation_id, agent_id, content, domain::kTurnSourceBoard,
                                       kChannelBoard, notification_key);
}

// Shared path of the three methods above: it checks the input, builds a user message with its turn
// source and hands both to the delivery core. The result is the ID of the run that started; it is
// empty when the message was queued behind a busy agent or is a repeat.
base::Result<domain::ID> Service::deliverInternalMessageToAgent(const base::Context& ctx,
                                                                std::string_view conversation_id,
                                                                std::string_view agent_id_in,
                                                                std::string_view content_in,
                                                                std::string_view source_kind,
                                                                std::string_view channel,
                                                                std::string_view message_key) {
  const ServiceDeps& deps = core_->deps();
  // Has to come before the first use of the stores, since a Service may be built without them.
  if (!deps.Stores.Complete()) return base::Fail(ErrMissingConversationGateway);
  // The trimmed agent ID goes into the participant check, the message and the keyed message ID, so
  // " a1 " and "a1" count as the same agent for a repeated key.
  const std::string agent_id(base::TrimSpace(agent_id_in));
  const std::string_view content = base::TrimSpace(content_in);
  if (agent_id.empty()) return base::Fail(targetAgentRequired());
  if (content.empty()) return base::Fail(contentRequired());
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          deps.Stores.Conversations->GetConversation(ctx, conversation_id));
  // A conversation that exists is not enough: the agent must take part in it. Up to here nothing
  // has been written, so a refusal leaves no trace in the store.
  VELMAR_TRY(requireParticipant(conversation, agent_id));

  // The role is user although no person wrote the text; the system message mark added to the
  // content tells the agent the difference. Content "x" is stored as "<system message> x", and a
  // text that already bears the mark does not get a second one.
  domain::Message message{
      .ID = systemMessageID(conversation_id, agent_id, source_kind, message_key),
      .ConversationID = conversation.ID,
      .AgentID = agent_id,
      .Role = std::string(domain::kRoleUser),
      .Content = {{.Type = std::string(domain::kContentText), .Text = renderSystemMessage(content)}},
      .CreatedAt = deps.Clock->Now().UTC()};
  // The source copies the message ID, so it must be built before the message is moved into the
  // delivery call.
  domain::ConversationTurnSource source{
      .Kind = std::string(source_kind), .Channel = std::string(channel), .SourceMessageID = message.ID};
  return core_->deliverToAgentWithOptions(ctx, agent_id, "", "", conversation, std::move(message),
                                          {.Source = std::move(source)});
}

}  // namespace velmar::gateway
