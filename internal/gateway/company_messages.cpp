// Company messages: an agent writing to an employee of another team, as far as the company role
// policy lets it, delivered into the target's own team conversation.
#include <string>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/gateway/agent_mail.h"
#include "internal/gateway/agent_message_notice.h"
#include "internal/gateway/channels.h"
#include "internal/gateway/delivered_events.h"
#include "internal/gateway/delivery_core.h"
#include "internal/gateway/ids.h"
#include "internal/gateway/input_checks.h"
#include "internal/gateway/sender_info.h"
#include "internal/gateway/service.h"
#include "internal/permissions/company_role_policy.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/mailbox_store.h"

namespace velmar::gateway {
namespace {

// Written by both methods below, so deliverCompanyMessage marks the message whatever metadata it
// is handed.
constexpr std::string_view kMetaCompanyChannel = "company_channel";

// The employee behind the sending agent: its participant's employee record.
base::Result<domain::Employee> sourceEmployee(const base::Context& ctx, store::EmployeeStore& employees,
                                              std::string_view sender_agent_id,
                                              const domain::Conversation& conversation) {
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    if (participant.ID != sender_agent_id) continue;
    const std::string_view employee_id = base::TrimSpace(participant.EmployeeID);
    // A participant found with a blank number fails here, before the employee store is asked, so
    // the error names the missing number and not a failed lookup.
    if (employee_id.empty()) return base::Fail("当前 Agent 尚未绑定员工工号");
    return employees.GetEmployee(ctx, participant.EmployeeID);
  }
  return base::Fail("当前 Agent 不在源会话中");
}

// Case and outer blanks do not count, everything else does: " ann " matches "Ann", "An" does not.
bool employeeNameMatches(std::string_view stored, std::string_view given) {
  return base::LowerTrimmed(stored) == base::LowerTrimmed(given);
}

// The result points into the conversation's participant list, so it is valid only while that
// conversation lives unchanged; null means that no participant has this employee number.
const domain::ConversationAgent* participantOfEmployee(const domain::Conversation& conversation,
                                                       std::string_view employee_id) {
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    if (participant.EmployeeID == employee_id) return &participant;
  }
  return nullptr;
}

}  // namespace

// Resolves and checks both ends, then hands over to deliverCompanyMessage. Each refusal returns
// before the first write, so a refused message leaves no mailbox entry, hint or event behind.
base::Result<AgentMessageResult> Service::DeliverCompanyMessageToEmployee(
    const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
    const domain::AgentConfig& sender, std::string_view target_employee_id, std::string_view target_employee_name,
    std::string_view content_in, const MessageMetadata& metadata, std::string_view urgency,
    std::string_view tool_permission_mode) {
  const std::string content(base::TrimSpace(content_in));
  if (target_employee_id.empty()) return base::Fail("target_employee_id is required");
  if (base::TrimSpace(target_employee_name).empty()) return base::Fail("target_employee_name is required");
  if (content.empty()) return base::Fail(contentRequired());
  const ServiceDeps& deps = core_->deps();
  // Checked before the store pointers below are dereferenced.
  if (!deps.Stores.Complete()) return base::Fail(ErrMissingConversationGateway);

  VELMAR_ASSIGN_OR_RETURN(domain::Conversation sender_conversation,
                          deps.Stores.Conversations->GetConversation(ctx, conversation_id));
  // The sending agent is known only by its agent ID; the role policy and the metadata need its
  // employee record, which is reached through the sender's participant in the source conversation.
  VELMAR_ASSIGN_OR_RETURN(domain::Employee source,
                          sourceEmployee(ctx, *deps.Stores.Employees, sender.ID, sender_conversation));
  VELMAR_ASSIGN_OR_RETURN(domain::Employee target,
                          deps.Stores.Employees->GetEmployee(ctx, target_employee_id));
  // Status comes before the name, so a dismissed employee is reported as such even when the given
  // name is wrong too.
  if (target.Status != domain::kEmployeeStatusActive) return base::Fail("目标员工已停用，无法发送消息");
  if (!employeeNameMatches(target.Name, target_employee_name)) return base::Fail("目标员工姓名和工号不匹配");
  // The policy judges the two records read from the store, not names or roles supplied by the
  // caller.
  if (!permissions::CompanyRolePolicy().CanSendMessage(source, target)) {
    return base::Fail("无权限向员工 " + target.ID + " 发送消息");
  }
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation target_conversation,
                          deps.Stores.Conversations->GetConversation(ctx, target.ConversationID));
  // An employee record can name a conversation in which the employee does not take part, hence the
  // null check. The pointer refers into target_conversation, which outlives the delivery call
  // below.
  const domain::ConversationAgent* target_participant = participantOfEmployee(target_conversation, target.ID);
  if (target_participant == nullptr) {
    return base::Fail("目标员工 " + target.ID + " 当前没有可投递的会话参与者");
  }

  // A copy, because the caller's metadata is const. The assignments replace entries the caller may
  // have put under the same keys, so the identities come from the checked records: for a given
  // name " ann " the message carries "Ann".
  MessageMetadata addressed = metadata;
  addressed[std::string(kMetaCompanyChannel)] = true;
  addressed["source_employee_id"] = source.ID;
  addressed["target_employee_id"] = target.ID;
  addressed["target_employee_name"] = target.Name;
  return deliverCompanyMessage(ctx, sender_run_id, content, std::move(addressed), sender_conversation, sender,
                               target_conversation, *target_participant, urgency, tool_permission_mode);
}

// Carries out the delivery in a fixed order: mailbox message, notification of the target, event
// for the sender's run, notice to the chairman. An error in one of the first three steps ends the
// call but does not undo the steps before it.
base::Result<AgentMessageResult> Service::deliverCompanyMessage(
    const base::Context& ctx, std::string_view sender_run_id, std::string_view content, MessageMetadata metadata,
    const domain::Conversation& sender_conversation, const domain::AgentConfig& sender,
    const domain::Conversation& target_conversation, const domain::ConversationAgent& target,
    std::string_view urgency, std::string_view tool_permission_mode) {
  const ServiceDeps& deps = core_->deps();
  if (!deps.Stores.Complete()) return base::Fail(ErrMissingConversationGateway);
  const MessageSenderInfo from =
      messageSenderInfo(ctx, deps.Stores.Employees.get(), sender_conversation, sender);
  metadata[std::string(kMetaCompanyChannel)] = true;
  // The reply instruction is made from the sender's details, so these must be resolved first.
  metadata = withReplyInstruction(metadata, from);
  // Team details are left out when empty, so a sender outside a team adds no blank entries.
  if (!sender_conversation.TeamID.empty()) metadata["source_team_id"] = sender_conversation.TeamID;
  if (!sender_conversation.Team.Name.empty()) metadata["source_team_name"] = sender_conversation.Team.Name;

  // The metadata is moved into the message here; the notice text, the mailbox entry and the event
  // all read it from there and so carry the same content. The ID made here ties them together.
  const DeliveredMessage message{.ConversationID = sender_conversation.ID,
                                 .SenderRunID = std::string(sender_run_id),
                                 .MessageID = domain::NewID(kMessageIDPrefix),
                                 .Sender = from,
                                 .Content = std::string(content),
                                 .Metadata = std::move(metadata)};
  const std::string notice = renderAgentMessageNotice(message.MessageID, content, message.Metadata, from);
  // Stored before the target is notified, because the notification refers to the message by its ID
  // and may start a turn at once.
  VELMAR_TRY(deps.Stores.Mailbox->CreateMailboxMessage(
      ctx,
      agentMailboxMessage(message.MessageID, target_conversation.ID, domain::kMailboxScopeCompany, from,
                          content, message.Metadata, deps.Clock->Now().UTC()),
      std::vector<std::string>{target.ID}));
  const domain::ConversationTurnSource source =
      agentTurnSource(kChannelCompany, message.MessageID, core_->turnIDForRun(ctx, sender_run_id), from);
  // The run ID is that of the turn started for the target, or empty when the target is busy and
  // only gets a queued hint.
  VELMAR_ASSIGN_OR_RETURN(domain::ID run_id,
                          enqueueMailboxNotification(ctx, target_conversation, target.ID, message.MessageID, urgency,
                                                     domain::kInboxSourceCompanyMessage, tool_permission_mode,
                                                     source));
  // By now the message is stored and the target notified, so a failure here, such as an unknown
  // sender run, is reported for a message that has already gone out.
  VELMAR_TRY(publishCompanyMessageDelivered(ctx, deps, message, target, notice));
  // Notices are optional, and their result is dropped on purpose: a notice that fails does not
  // fail the delivery. It reads run_id, so it must stay ahead of the move in the return.
  if (deps.Notices) {
    (void)deps.Notices->CompanyMessageDelivered(ctx, target_conversation, run_id, message.MessageID,
                                                from.displayName(), target, content);
  }
  return AgentMessageResult{.MessageID = message.MessageID, .RunID = std::move(run_id)};
}

}  // namespace velmar::gateway
