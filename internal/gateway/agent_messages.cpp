// Messages between agents of one team: to one colleague, to the team's group, and to an online
// group through the cloud node's sender.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/gateway/agent_mail.h"
#include "internal/gateway/agent_message_notice.h"
#include "internal/gateway/channels.h"
#include "internal/gateway/delivered_events.h"
#include "internal/gateway/delivery_core.h"
#include "internal/gateway/group_recipients.h"
#include "internal/gateway/ids.h"
#include "internal/gateway/input_checks.h"
#include "internal/gateway/sender_info.h"
#include "internal/gateway/service.h"
#include "internal/store/conversation_store.h"
#include "internal/store/mailbox_store.h"

namespace velmar::gateway {
namespace {

// Differs from the prefix of single messages and notices, so an ID shows whether it names the
// shared group message.
constexpr std::string_view kGroupMessageIDPrefix = "gmsg";

}  // namespace

// Checks the input, then stores the message, publishes it, tells the notice sink and queues the
// recipient, in that order. Each VELMAR_ macro returns at once on failure, so a later step runs
// only if the ones before it succeeded. The result carries the message ID and the run ID from
// queueing.
base::Result<AgentMessageResult> Service::DeliverAgentMessage(const base::Context& ctx,
                                                              std::string_view conversation_id,
                                                              std::string_view sender_run_id,
                                                              const domain::AgentConfig& sender,
                                                              std::string_view target_agent_id,
                                                              std::string_view content_in,
                                                              const MessageMetadata& metadata,
                                                              std::string_view urgency,
                                                              std::string_view tool_permission_mode) {
  const ServiceDeps& deps = core_->deps();
  if (!deps.Stores.Complete()) return base::Fail(ErrMissingConversationGateway);
  // Trimmed before the checks, so an ID or text made of spaces alone is refused as missing.
  const std::string target_id(base::TrimSpace(target_agent_id));
  const std::string content(base::TrimSpace(content_in));
  if (target_id.empty()) return base::Fail(targetAgentRequired());
  if (content.empty()) return base::Fail(contentRequired());
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          deps.Stores.Conversations->GetConversation(ctx, conversation_id));
  // Runs before anything is stored or published, so an unknown recipient leaves no message behind.
  VELMAR_ASSIGN_OR_RETURN(const domain::ConversationAgent* target, requireParticipant(conversation, target_id));

  const MessageSenderInfo from = messageSenderInfo(ctx, deps.Stores.Employees.get(), conversation, sender);
  // The ID is made here, not by the store, because the notice text, the mailbox record, the event
  // and the turn source must all carry the same one.
  const DeliveredMessage message{.ConversationID = conversation.ID,
                                 .SenderRunID = std::string(sender_run_id),
                                 .MessageID = domain::NewID(kMessageIDPrefix),
                                 .Sender = from,
                                 .Content = content,
                                 .Metadata = withReplyInstruction(metadata, from)};
  // Uses the extended metadata from the message rather than the argument, so the notice, the
  // mailbox record and the event agree on the reply instruction.
  const std::string notice = renderAgentMessageNotice(message.MessageID, content, message.Metadata, from);
  // Stored before the event and the queue entry, so the ID they mention already exists when they
  // are handled.
  VELMAR_TRY(deps.Stores.Mailbox->CreateMailboxMessage(
      ctx,
      agentMailboxMessage(message.MessageID, conversation.ID, domain::kMailboxScopeEmployee, from, content,
                          message.Metadata, deps.Clock->Now().UTC()),
      std::vector<std::string>{target->ID}));
  VELMAR_TRY(publishAgentMessageDelivered(ctx, deps, message, *target, notice));
  // Optional, and its result is dropped on purpose: a failed notice must not stop the delivery of
  // a message that is already stored.
  if (deps.Notices) {
    (void)deps.Notices->AgentMessageDelivered(ctx, conversation, sender_run_id, message.MessageID, from.displayName(),
                                              *target, content);
  }
  // Links the new turn to the one in which the sender was running, found from the sender's run ID.
  const domain::ConversationTurnSource source =
      agentTurnSource(kChannelDirect, message.MessageID, core_->turnIDForRun(ctx, sender_run_id), from);
  VELMAR_ASSIGN_OR_RETURN(domain::ID run_id,
                          enqueueMailboxNotification(ctx, conversation, target->ID, message.MessageID, urgency,
                                                     domain::kInboxSourceEmployeeMessage, tool_permission_mode,
                                                     source));
  return AgentMessageResult{.MessageID = message.MessageID, .RunID = std::move(run_id)};
}

// Stores one message for the whole group, but makes a notice and a queue entry for each member
// except the sender. Recipients do not limit who gets the message, only who is queued with the
// requested urgency. With members A, B and C, A sending and B named, B gets the urgency and C is
// queued silently.
base::Result<GroupMessageResult> Service::DeliverGroupMessage(const base::Context& ctx,
                                                              std::string_view conversation_id,
                                                              std::string_view sender_run_id,
                                                              const domain::AgentConfig& sender,
                                                              std::string_view content_in,
                                                              const MessageMetadata& metadata,
                                                              std::string_view urgency,
                                                              const std::vector<domain::MessageRecipient>& recipients,
                                                              std::string_view tool_permission_mode) {
  const ServiceDeps& deps = core_->deps();
  if (!deps.Stores.Complete()) return base::Fail(ErrMissingConversationGateway);
  const std::string content(base::TrimSpace(content_in));
  if (content.empty()) return base::Fail(contentRequired());
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          deps.Stores.Conversations->GetConversation(ctx, conversation_id));

  const MessageSenderInfo from = messageSenderInfo(ctx, deps.Stores.Employees.get(), conversation, sender);
  // The metadata goes in unchanged; unlike a direct message, no reply instruction is added.
  const DeliveredMessage message{.ConversationID = conversation.ID,
                                 .SenderRunID = std::string(sender_run_id),
                                 .MessageID = domain::NewID(kGroupMessageIDPrefix),
                                 .Sender = from,
                                 .Content = content,
                                 .Metadata = metadata};
  std::vector<GroupNotice> notices;
  std::vector<domain::ConversationAgent> members;
  std::vector<std::string> member_ids;
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    // The sender would otherwise get its own message back and be queued for it.
    if (participant.ID == sender.ID) continue;
    // A separate ID for each member, while the group message ID inside the notice is the same for
    // all of them.
    const domain::ID notice_id = domain::NewID(kMessageIDPrefix);
    notices.push_back({.Member = participant,
                       .NoticeMessageID = notice_id,
                       .NoticeText = renderGroupMessageNotice(message.MessageID, notice_id, content, metadata, from)});
    members.push_back(participant);
    member_ids.push_back(participant.ID);
  }
  // Reached when the sender is the only participant. It comes before the store call, so no message
  // without recipients is written.
  if (members.empty()) return base::Fail("group has no recipients");
  // Resolved against the members, with the sender already left out, and before storing, so a bad
  // recipient list fails without side effects.
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::ConversationAgent> named,
                          resolveLocalGroupRecipients(members, recipients));

  domain::MailboxMessage mail =
      agentMailboxMessage(message.MessageID, conversation.ID, domain::kMailboxScopeGroup, from, content,
                          metadata, deps.Clock->Now().UTC());
  // The shared builder does not know the group, so the ID has to be set before the message is
  // stored.
  mail.GroupID = conversation.GroupID;
  // Takes every member's ID, not just the named ones, so silent members can find the message in
  // their mailbox too.
  VELMAR_TRY(deps.Stores.Mailbox->CreateMailboxMessage(ctx, mail, member_ids));
  VELMAR_TRY(publishGroupMessageDelivered(ctx, deps, message, notices));
  if (deps.Notices) {
    (void)deps.Notices->GroupMessageDelivered(ctx, conversation, sender_run_id, message.MessageID,
                                              from.displayName(), content);
  }

  domain::ConversationTurnSource source =
      agentTurnSource(kChannelGroup, message.MessageID, core_->turnIDForRun(ctx, sender_run_id), from);
  // The direct path leaves these two fields unset; they must be filled before the loop, which
  // passes the same source to each member.
  source.ChannelName = conversation.Title;
  source.SenderAppearance = from.Appearance;
  // A set of IDs keeps the lookup in the loop simple and absorbs a recipient named twice.
  std::set<std::string> woken;
  for (const domain::ConversationAgent& member : named) woken.insert(member.ID);
  GroupMessageResult result{.GroupMessageID = message.MessageID};
  // Goes over members rather than named, so nobody is skipped and nobody is queued twice for a
  // repeated name.
  for (const domain::ConversationAgent& member : members) {
    const std::string_view member_urgency = woken.contains(member.ID) ? urgency : domain::kInboxModeSilent;
    VELMAR_ASSIGN_OR_RETURN(domain::ID run_id,
                            enqueueMailboxNotification(ctx, conversation, member.ID, message.MessageID,
                                                       member_urgency, domain::kInboxSourceEmployeeMessage,
                                                       tool_permission_mode, source));
    // Queueing can succeed without giving a run, so RunIDs may be shorter than the member list,
    // and its positions do not match the members.
    if (!run_id.empty()) result.RunIDs.push_back(std::move(run_id));
  }
  return result;
}

// Hands the message to the configured sender and returns its result as it is. Nothing is trimmed,
// checked, stored or published here, so that work is left to the sender.
base::Result<domain::ID> Service::DeliverSocialGroupMessage(const base::Context& ctx, std::string_view group_id,
                                                            std::string_view sender_agent_id,
                                                            std::string_view content, std::string_view urgency,
                                                            const std::vector<domain::MessageRecipient>& recipients) {
  const ServiceDeps& deps = core_->deps();
  // The sender is an optional dependency; calling an empty std::function would throw, so its
  // absence is reported as a normal error.
  if (!deps.SocialGroupSender) return base::Fail("在线群聊发送能力不可用");
  return deps.SocialGroupSender(ctx, group_id, sender_agent_id, content, urgency, recipients);
}

}  // namespace velmar::gateway
