// The chairman's entry points: chat messages to one participant or to the whole team, messages
// for idle agents only, and steering for a working agent.
#include <string>
#include <utility>

#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/gateway/chairman_messages.h"
#include "internal/gateway/channels.h"
#include "internal/gateway/delivery_core.h"
#include "internal/gateway/diagnostics.h"
#include "internal/gateway/ids.h"
#include "internal/gateway/inbox_metadata.h"
#include "internal/gateway/input_checks.h"
#include "internal/gateway/service.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"

namespace velmar::gateway {
namespace {

// Stands as the sender's name in the source of group turns; the source of a message to one
// participant sets no sender name.
constexpr std::string_view kGroupSenderName = "我";

// Only the argument is lowered, so the constant itself has to be in lower case. Blanks are not
// removed here; callers pass a trimmed ID.
bool isGroupTarget(std::string_view agent_id) { return base::ToLowerASCII(agent_id) == kGroupTarget; }

// Leaves TurnID empty, which suits the head message of a group and steering input, as neither
// opens a turn of its own. The time comes from the caller, so that several messages can share one.
domain::Message userMessage(std::string_view conversation_id, std::string_view agent_id,
                            const std::vector<domain::ContentBlock>& content,
                            const std::vector<domain::PluginMention>& mentions, const base::Time& created_at) {
  return {.ID = domain::NewID(kMessageIDPrefix),
          .ConversationID = std::string(conversation_id),
          .AgentID = std::string(agent_id),
          .Role = std::string(domain::kRoleUser),
          .Content = content,
          .PluginMentions = mentions,
          .CreatedAt = created_at};
}

// A chat message, stored with its turn "turn-" + its ID.
domain::Message chatMessage(std::string_view conversation_id, std::string_view agent_id,
                            const std::vector<domain::ContentBlock>& content,
                            const std::vector<domain::PluginMention>& mentions, const base::Time& created_at) {
  domain::Message message = userMessage(conversation_id, agent_id, content, mentions, created_at);
  // Derived from the message's ID, so the turn is known before delivery and can be returned even
  // if no run has started yet.
  message.TurnID = std::string(domain::kTurnIDPrefix) + message.ID;
  return message;
}

// The entry takes over the message's ID, so an inbox that already holds it answers with
// ErrAlreadyExists, which the steering method accepts. Content holds just the display text; the
// full blocks travel beside it in ContentBlocks. AvailableAt equals the creation time, so no delay
// is asked for.
domain::AgentInboxMessage steeringEntry(const base::Context& ctx, const domain::Message& message) {
  const std::string display = messageDisplayText(message);
  const InboxMetadata metadata{{std::string(kMetaChannel), std::string(kChannelChat)},
                               {std::string(kMetaDisplayContent), display},
                               {std::string(kMetaSourceMessageID), message.ID}};
  return {.ID = message.ID,
          .ConversationID = message.ConversationID,
          .AgentID = message.AgentID,
          .Role = std::string(domain::kRoleUser),
          .Content = display,
          .ContentBlocks = message.Content,
          .PluginMentions = message.PluginMentions,
          .Source = std::string(domain::kInboxSourceHumanSteer),
          .Mode = std::string(domain::kInboxModeSteer),
          .ContextOnly = true,
          .AvailableAt = message.CreatedAt,
          .CreatedAt = message.CreatedAt,
          .Metadata = diagnosticsInboxMetadata(ctx, metadata)};
}

}  // namespace

base::Result<UserMessageResult> Service::DeliverUserMessage(const base::Context& ctx,
                                                            std::string_view conversation_id,
                                                            std::string_view agent_id,
                                                            std::string_view reasoning_effort,
                                                            const std::vector<domain::ContentBlock>& content,
                                                            std::string_view tool_permission_mode) {
  return deliverUserMessage(ctx, conversation_id, agent_id, reasoning_effort, content, tool_permission_mode, {});
}

base::Result<UserMessageResult> Service::DeliverUserMessageWithPluginMentions(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
    std::string_view reasoning_effort, const std::vector<domain::ContentBlock>& content,
    const std::vector<domain::PluginMention>& mentions, std::string_view tool_permission_mode) {
  return deliverUserMessage(ctx, conversation_id, agent_id, reasoning_effort, content, tool_permission_mode,
                            {.PluginMentions = mentions});
}

base::Result<UserMessageResult> Service::DeliverUserMessageWhenIdle(const base::Context& ctx,
                                                                    std::string_view conversation_id,
                                                                    std::string_view agent_id,
                                                                    std::string_view reasoning_effort,
                                                                    const std::vector<domain::ContentBlock>& content,
                                                                    std::string_view tool_permission_mode) {
  // For a single participant the flag goes along in the options to core_; nothing in this method
  // looks at whether the agent is busy.
  return deliverUserMessage(ctx, conversation_id, agent_id, reasoning_effort, content, tool_permission_mode,
                            {.RejectWhenBusy = true});
}

// Common path of the three public chat methods, which differ only in the options they pass.
// Options are taken by value because the source is filled in here and the whole is then moved on
// to core_.
base::Result<UserMessageResult> Service::deliverUserMessage(const base::Context& ctx,
                                                            std::string_view conversation_id,
                                                            std::string_view agent_id_in,
                                                            std::string_view reasoning_effort,
                                                            const std::vector<domain::ContentBlock>& content,
                                                            std::string_view tool_permission_mode,
                                                            DeliveryOptions options) {
  const ServiceDeps& deps = core_->deps();
  if (!deps.Stores.Complete()) return base::Fail(ErrMissingConversationGateway);
  // Trimmed before any check, so a target of blanks counts as missing and a group target with
  // blanks around it is still recognized.
  const std::string agent_id(base::TrimSpace(agent_id_in));
  if (agent_id.empty()) return base::Fail(targetAgentRequired());
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          deps.Stores.Conversations->GetConversation(ctx, conversation_id));
  // Has to come before the participant check, since the group target is a word of its own, not
  // looked up as a participant's ID.
  if (isGroupTarget(agent_id)) {
    return deliverUserGroupMessage(ctx, conversation, content, reasoning_effort, tool_permission_mode, options);
  }
  VELMAR_TRY(requireParticipant(conversation, agent_id));

  domain::Message message =
      chatMessage(conversation.ID, agent_id, content, options.PluginMentions, core_->clock().Now().UTC());
  // Set after the message exists, as it needs the message's ID, and it replaces any source already
  // in the options.
  options.Source = {.Kind = std::string(domain::kTurnSourceHuman),
                    .Channel = std::string(kChannelChat),
                    .SourceMessageID = message.ID};
  VELMAR_ASSIGN_OR_RETURN(domain::ID run_id,
                          core_->deliverToAgentWithOptions(ctx, agent_id, reasoning_effort, tool_permission_mode,
                                                           conversation, message, std::move(options)));
  // Copied out before the message is moved. Braced initializers run from left to right, so reading
  // message.TurnID inside the return statement would read a moved-from message.
  domain::ID turn_id = message.TurnID;
  return UserMessageResult{.Message = std::move(message), .RunID = std::move(run_id), .TurnID = std::move(turn_id)};
}

// Sends each participant a message and turn of their own, all pointing to one group message
// through SourceMessageID. That group message is what the caller gets back; here it serves as the
// common source and is not itself handed to core_. The first failed delivery ends the loop with
// its error: if the second of three fails, the first has already been handled and the third is not
// tried.
base::Result<UserMessageResult> Service::deliverUserGroupMessage(const base::Context& ctx,
                                                                 const domain::Conversation& conversation,
                                                                 const std::vector<domain::ContentBlock>& content,
                                                                 std::string_view reasoning_effort,
                                                                 std::string_view tool_permission_mode,
                                                                 const DeliveryOptions& options) {
  if (conversation.Participants.empty()) return base::Fail("group has no recipients");
  // Its ID and creation time are shared by the whole round: the ID goes into each turn's source,
  // the time onto each participant's message.
  domain::Message group =
      userMessage(conversation.ID, kGroupTarget, content, options.PluginMentions, core_->clock().Now().UTC());
  const domain::ConversationTurnSource source{.Kind = std::string(domain::kTurnSourceHuman),
                                              .Channel = std::string(kChannelGroup),
                                              .ChannelName = conversation.Title,
                                              .SourceMessageID = group.ID,
                                              .SenderName = std::string(kGroupSenderName)};
  UserMessageResult result{.Message = group};
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    domain::Message message =
        chatMessage(conversation.ID, participant.ID, content, options.PluginMentions, group.CreatedAt);
    // The result has room for one turn, and the first participant's is kept.
    if (result.TurnID.empty()) result.TurnID = message.TurnID;
    // Built before the message is moved into the delivery call below, because the entry is made
    // from it.
    domain::AgentInboxMessage entry =
        groupInboxMessage(messageDisplayText(message), message, source, group.CreatedAt);
    VELMAR_ASSIGN_OR_RETURN(domain::ID run_id, core_->deliverToAgentWithOptions(
                                                   ctx, participant.ID, reasoning_effort, tool_permission_mode,
                                                   conversation, std::move(message),
                                                   {.Source = source, .InboxEntry = std::move(entry)}));
    // Keeps the first run ID that is not empty. If the first participant's delivery gives an empty
    // one and the second's gives r2, RunID is r2 while TurnID still belongs to the first
    // participant.
    if (result.RunID.empty()) result.RunID = std::move(run_id);
  }
  return result;
}

// Stores the input in the agent's inbox and wakes that inbox, instead of opening a turn; the
// TurnID of the result therefore stays empty.
base::Result<UserMessageResult> Service::DeliverUserSteerInputWithPluginMentions(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id_in,
    std::string_view tool_permission_mode, const std::vector<domain::ContentBlock>& content,
    const std::vector<domain::PluginMention>& mentions) {
  const ServiceDeps& deps = core_->deps();
  // Steering goes through the inbox, so it is required along with the stores; lacking either gives
  // the same error.
  if (!deps.Stores.Complete() || !deps.Inbox) return base::Fail(ErrMissingAgentInbox);
  const std::string agent_id(base::TrimSpace(agent_id_in));
  if (agent_id.empty()) return base::Fail(targetAgentRequired());
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          deps.Stores.Conversations->GetConversation(ctx, conversation_id));
  // Checked after the conversation is loaded, so a conversation that cannot be loaded is reported
  // first, even for a group target.
  if (isGroupTarget(agent_id)) return base::Fail("group does not support steer input");
  VELMAR_TRY(requireParticipant(conversation, agent_id));

  domain::Message message =
      userMessage(conversation.ID, agent_id, content, mentions, core_->clock().Now().UTC());
  // Matches the flag on the inbox entry, so the message handed back to the caller is marked the
  // same way as the stored one.
  message.ContextOnly = true;
  // Looked up before anything is stored: if the lookup fails, the call returns and no entry is
  // left behind. Finding no active run is not an error.
  VELMAR_ASSIGN_OR_RETURN(std::optional<domain::ID> active,
                          core_->activeRunIDWithError(ctx, conversation.ID, agent_id));
  auto added = deps.Inbox->AddInboxMessage(ctx, steeringEntry(ctx, message));
  // An entry that is already there counts as success, and the wake below still happens.
  if (!added && !base::Is(added.error(), store::ErrAlreadyExists)) return base::Fail(added.error());
  // Comes after the entry is stored, so that an agent woken by it can find the input.
  core_->WakeAgentInbox(agent_id, tool_permission_mode, domain::kInboxModeSteer, conversation);
  // RunID is empty when the agent had no active run; the input has been stored in that case too.
  return UserMessageResult{.Message = std::move(message), .RunID = active.value_or("")};
}

}  // namespace velmar::gateway
