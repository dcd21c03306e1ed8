/*
 * Checks a call's arguments, works out which kind of target it names, hands the message to the
 * matching gateway and words the reply. Execute parses the request and asks for permission where
 * an outside turn needs it; Send then loads and if necessary repairs the conversation and picks
 * one of three routes by the form of the target. The social prefix is tested first, then the group
 * number, and whatever is left is taken as an employee ID, looked for among the conversation's
 * participants before the company gateway is tried. Nothing is kept between calls: the request,
 * the conversation and the tagged context are passed down as arguments.
 */
#include "internal/tools/messaging/send_message_tool.h"

#include <optional>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/groups/group_ids.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/outside_turn.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/messaging/message_args.h"
#include "internal/tools/messaging/participant_repair.h"
#include "internal/tools/messaging/source_tool_call.h"
#include "internal/tools/team/group_target.h"

namespace velmar::tools::messaging {
namespace {

constexpr std::string_view kSocialGroupPrefix = "social-group:";

// target and content are trimmed and not empty once ReadRequest has succeeded. recipients keeps
// absent apart from given, because Send refuses a given list for an employee target, while the
// group routes treat an absent one as an empty list.
struct MessageRequest {
  std::string target;
  std::string content;
  AgentMessageMetadata metadata;
  std::string urgency;
  std::optional<std::vector<domain::MessageRecipient>> recipients;
};

base::Result<MessageRequest> ReadRequest(const toolapi::ToolArguments& arguments) {
  MessageRequest request{.target = std::string(base::TrimSpace(toolapi::stringArg(arguments, "target_id"))),
                         .content = std::string(base::TrimSpace(toolapi::stringArg(arguments, "content")))};
  // Content is tested before the target, so a call with both blank reports "content is required".
  // Urgency and recipients are parsed only after both have passed.
  if (request.content.empty()) return base::Fail("content is required");
  if (request.target.empty()) return base::Fail("target_id is required");
  request.metadata = agentMessageMetadata(arguments);
  VELMAR_ASSIGN_OR_RETURN(request.urgency, messageUrgencyArg(arguments));
  VELMAR_ASSIGN_OR_RETURN(request.recipients, messageRecipientsArg(arguments));
  return request;
}

// "<answer>，run_id=<run>" when the delivery started a run.
std::string WithRun(std::string answer, std::string_view run_id) {
  if (!run_id.empty()) answer += "，run_id=" + std::string(run_id);
  return answer;
}

// The group of a "social-group:<ID>" target, trimmed.
std::string_view SocialGroupID(std::string_view target) {
  // The target must start with the prefix: substr drops that many characters unchecked and throws
  // when the target is shorter. "social-group: 42" gives "42", and the bare prefix gives an empty
  // view. The result points into target and must not outlive it.
  return base::TrimSpace(target.substr(kSocialGroupPrefix.size()));
}

// A turn from outside the company answers into the online group it came from; a message into any
// other one asks first.
std::optional<base::Error> OutsideChatRequest(const toolapi::Execution& execution,
                                              const MessageRequest& request) {
  if (!request.target.starts_with(kSocialGroupPrefix)) return std::nullopt;
  // The target is rebuilt from the trimmed ID so that spacing does not matter: "social-group: 42"
  // matches a reply target of "social-group:42" and needs no permission.
  const std::string own = std::string(kSocialGroupPrefix) + std::string(SocialGroupID(request.target));
  if (own == execution.TurnSource.ReplyTargetID) return std::nullopt;
  return toolapi::OutsideTurnRequest(execution, "发送消息到其他在线群");
}

base::Result<std::string> SendToSocialGroup(const base::Context& ctx, SocialGroupMessageGateway* social,
                                            const toolapi::Execution& execution,
                                            const MessageRequest& request) {
  // value_or returns a temporary, and binding it to a const reference keeps it alive to the end of
  // the function.
  const auto& recipients = request.recipients.value_or(std::vector<domain::MessageRecipient>{});
  // An employee recipient is refused before the gateway is looked at, so this error wins even when
  // online groups are unavailable.
  for (const domain::MessageRecipient& recipient : recipients) {
    if (recipient.Kind == domain::kRecipientEmployee) return base::Fail("在线群聊不支持 employee 收件人");
  }
  const std::string_view group_id = SocialGroupID(request.target);
  // A missing gateway and a bare prefix without an ID share one refusal.
  if (social == nullptr || group_id.empty()) return base::Fail("在线群聊发送能力不可用");
  // This route names the sender by agent ID alone and has no parameter for metadata, so need_reply
  // does not travel to an online group.
  VELMAR_ASSIGN_OR_RETURN(const domain::ID id, social->DeliverSocialGroupMessage(ctx, group_id, execution.AgentConfig.ID,
                                                                                request.content, request.urgency,
                                                                                recipients));
  return "已发送到在线群聊，message_id=" + id;
}

base::Result<std::string> SendToGroup(const base::Context& ctx, MessageGateway& gateway,
                                      const toolapi::Execution& execution,
                                      const domain::Conversation& conversation,
                                      const MessageRequest& request) {
  // An absent recipients argument reaches the gateway as an empty list, the same as naming nobody.
  VELMAR_ASSIGN_OR_RETURN(
      const SentGroupMessage sent,
      gateway.DeliverGroupMessage(ctx, conversation.ID, execution.RunID, execution.AgentConfig, request.content,
                                  request.metadata, request.urgency,
                                  request.recipients.value_or(std::vector<domain::MessageRecipient>{}),
                                  execution.ToolPermissionMode));
  std::string answer = "已发送到群聊，message_id=" + sent.GroupMessageID;
  std::string runs;
  for (const domain::ID& run_id : sent.RunIDs) {
    // Empty run IDs are skipped before the comma is added, so "r1", "", "r2" reads "r1,r2", and a
    // list of nothing but empty IDs leaves the run_ids part out.
    if (run_id.empty()) continue;
    if (!runs.empty()) runs += ",";
    runs += run_id;
  }
  if (!runs.empty()) answer += "，run_ids=" + runs;
  return answer;
}

// Only the stored ID is trimmed here; employee_id must already be, as ReadRequest leaves it. The
// first match wins, and a participant without an employee ID cannot match a non-empty target. The
// pointer leads into conversation and is valid only as long as that is unchanged.
const domain::ConversationAgent* Colleague(const domain::Conversation& conversation, std::string_view employee_id) {
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    if (base::TrimSpace(participant.EmployeeID) == employee_id) return &participant;
  }
  return nullptr;
}

base::Result<std::string> SendToEmployee(const base::Context& ctx, const SendMessageToolDeps& deps,
                                         const toolapi::Execution& execution,
                                         const domain::Conversation& conversation,
                                         const MessageRequest& request) {
  // A colleague is addressed by participant ID, not by the employee ID the caller gave. Being
  // found here settles the route: a failed delivery is returned and not retried through the
  // company gateway.
  if (const domain::ConversationAgent* colleague = Colleague(conversation, request.target)) {
    VELMAR_ASSIGN_OR_RETURN(
        const SentAgentMessage sent,
        deps.Gateway->DeliverAgentMessage(ctx, conversation.ID, execution.RunID, execution.AgentConfig,
                                          colleague->ID, request.content, request.metadata, request.urgency,
                                          execution.ToolPermissionMode));
    return WithRun("已发送给 " + colleague->Name + "，message_id=" + sent.MessageID, sent.RunID);
  }
  // Tested before the lookup, so without this gateway an unknown employee ID gets the same error
  // as a known one.
  if (!deps.Company) return base::Fail("missing company message gateway");
  // The lookup supplies the name the gateway wants, and an ID it cannot find ends the call before
  // anything is delivered.
  VELMAR_ASSIGN_OR_RETURN(const domain::Employee employee,
                          deps.Stores.Employees->GetEmployee(ctx, request.target));
  VELMAR_ASSIGN_OR_RETURN(
      const SentAgentMessage sent,
      deps.Company->DeliverCompanyMessageToEmployee(
          ctx, conversation.ID, execution.RunID, execution.AgentConfig, request.target, employee.Name,
          request.content, request.metadata, request.urgency, execution.ToolPermissionMode));
  return WithRun("已发送给员工 " + employee.Name + "(" + employee.ID + ")，message_id=" + sent.MessageID, sent.RunID);
}

base::Result<std::string> Send(const base::Context& ctx, const SendMessageToolDeps& deps,
                               const toolapi::Execution& execution, const MessageRequest& request) {
  // Everything below dereferences the store views without further tests, so this check has to stay
  // first.
  if (!deps.Stores.Complete()) return base::Fail("missing store");
  // The conversation is read from the store by ID instead of using the copy in execution, so the
  // roster searched later is the stored one.
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          deps.Stores.Conversations->GetConversation(ctx, execution.Conversation.ID));
  // The repair comes before routing, so it applies to each kind of target, and the employee route
  // then searches the repaired roster.
  VELMAR_ASSIGN_OR_RETURN(conversation,
                          ensureConversationParticipants(ctx, deps.Stores, std::move(conversation)));
  // Required for an online group too, although that route uses a different gateway.
  if (!deps.Gateway) return base::Fail("missing conversation gateway");
  // The deliveries get the tagged context, which ties them to this tool call; the loading and the
  // repair above run under the plain one.
  const base::Context sending = WithSourceToolCallID(ctx, execution.Call.ID);

  if (request.target.starts_with(kSocialGroupPrefix)) {
    return SendToSocialGroup(sending, deps.SocialGroups.get(), execution, request);
  }
  if (groups::IsGroupID(request.target)) {
    // A well-formed number of another group is refused here and does not fall through to be looked
    // up as an employee ID.
    if (!team::isCurrentGroupTargetID(request.target, conversation)) return base::Fail("群号不属于当前会话");
    return SendToGroup(sending, *deps.Gateway, execution, conversation, request);
  }
  // Only employee targets get this far, and a given recipients list is an error for them and not
  // silently dropped.
  if (request.recipients) return base::Fail("recipients 仅支持群聊消息");
  return SendToEmployee(sending, deps, execution, conversation, request);
}

}  // namespace

toolapi::Spec SendMessageTool::Spec() const {
  const base::AnyJson text = {{"type", "string"}};
  // Only kind is required, since which ID field belongs with it depends on its value.
  const base::AnyJson recipient = {
      {"type", "object"},
      {"properties",
       {{"kind", {{"type", "string"}, {"enum", base::AnyJson::array({"employee", "human", "secretary", "all"})}}},
        {"employee_id", text},
        {"user_id", text},
        {"owner_user_id", text},
        {"secretary_id", text}}},
      {"required", base::AnyJson::array({"kind"})}};
  const base::AnyJson properties = {
      {"target_id",
       {{"type", "string"},
        {"description",
         "目标 ID。员工消息使用员工工号；公司群聊使用 G 开头群号；在线好友群回复使用收到消息中的 social-group:<群ID>。"}}},
      {"content", {{"type", "string"}, {"description", "要发送的消息正文。"}}},
      {"need_reply", {{"type", "boolean"}, {"description", "是否需要目标回复。该值会作为消息元信息传递给对方。"}}},
      {"urgency",
       {{"type", "string"},
        {"enum", base::AnyJson::array({"queued", "steer", "silent"})},
        {"description",
         "投递模式。queued 会排队启动新轮次；steer 会在当前运行的安全点引导；silent 只入箱，等待下一次运行时带入。默认 queued。"}}},
      {"recipients",
       {{"type", "array"},
        {"items", recipient},
        {"description", "仅群聊可用的重点通知对象。未指定成员使用 silent，等下次运行时读取；这里指定的对象按 urgency 处理。"}}}};
  // The schema requires target_id and content to be present, but blank text would satisfy it,
  // which is why ReadRequest tests both again.
  return {
      .Name = "send_message",
      .Description =
          "发送异步消息。target_id 可填写员工工号、公司群号，或在线好友群消息直接提供的 reply_target_id。",
      .Parameters = {{"type", "object"},
                     {"properties", properties},
                     {"required", base::AnyJson::array({"target_id", "content"})}},
      .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> SendMessageTool::Execute(const base::Context& ctx,
                                                          const toolapi::Execution& execution) const {
  VELMAR_ASSIGN_OR_RETURN(const MessageRequest request, ReadRequest(execution.Call.Arguments));
  // The permission request is returned through the error path and before Send, so until it is
  // settled no store is read, no leader is hired and nothing is delivered.
  if (auto ask = OutsideChatRequest(execution, request)) return base::Fail(*ask);
  VELMAR_ASSIGN_OR_RETURN(std::string answer, Send(ctx, deps_, execution, request));
  return toolapi::callResult(execution.Call, std::move(answer));
}

}  // namespace velmar::tools::messaging
