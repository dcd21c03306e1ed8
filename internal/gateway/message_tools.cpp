/*
 * Forwards the send_message tool's deliveries to the Service and turns the Service's result types
 * into the tool's own. Arguments pass through unchanged and nothing is checked here, so a refusal
 * comes from the Service and reaches the tool as its error. The binding function builds one
 * adapter and hands it to the tool in three roles, so direct, group, company and online group
 * messages end at the same Service.
 */
#include "internal/gateway/message_tools.h"

#include "internal/tools/messaging/send_message_tool.h"

namespace velmar::gateway {

base::Result<tools::messaging::SentAgentMessage> ToolMessageGateway::DeliverAgentMessage(
    const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
    const domain::AgentConfig& sender, std::string_view target_agent_id, std::string_view content,
    const tools::messaging::AgentMessageMetadata& metadata, std::string_view urgency,
    std::string_view tool_permission_mode) {
  // A failed delivery returns from here with the Service's error, so the conversion below runs
  // only for a message that was delivered.
  VELMAR_ASSIGN_OR_RETURN(AgentMessageResult sent,
                          service_->DeliverAgentMessage(ctx, conversation_id, sender_run_id, sender, target_agent_id,
                                                        content, metadata, urgency, tool_permission_mode));
  // The two result structs are unrelated types, so the IDs are carried over by name. A field added
  // to one of them does not reach the other until it is copied here as well.
  return tools::messaging::SentAgentMessage{.MessageID = std::move(sent.MessageID),
                                            .RunID = std::move(sent.RunID)};
}

base::Result<tools::messaging::SentGroupMessage> ToolMessageGateway::DeliverGroupMessage(
    const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
    const domain::AgentConfig& sender, std::string_view content,
    const tools::messaging::AgentMessageMetadata& metadata, std::string_view urgency,
    const std::vector<domain::MessageRecipient>& recipients, std::string_view tool_permission_mode) {
  VELMAR_ASSIGN_OR_RETURN(GroupMessageResult sent,
                          service_->DeliverGroupMessage(ctx, conversation_id, sender_run_id, sender, content, metadata,
                                                        urgency, recipients, tool_permission_mode));
  // One group message has a single ID but may start several runs, hence the list.
  return tools::messaging::SentGroupMessage{.GroupMessageID = std::move(sent.GroupMessageID),
                                            .RunIDs = std::move(sent.RunIDs)};
}

base::Result<tools::messaging::SentAgentMessage> ToolMessageGateway::DeliverCompanyMessageToEmployee(
    const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
    const domain::AgentConfig& sender, std::string_view target_employee_id,
    std::string_view target_employee_name, std::string_view content,
    const tools::messaging::AgentMessageMetadata& metadata, std::string_view urgency,
    std::string_view tool_permission_mode) {
  VELMAR_ASSIGN_OR_RETURN(AgentMessageResult sent,
                          service_->DeliverCompanyMessageToEmployee(ctx, conversation_id, sender_run_id, sender,
                                                                    target_employee_id, target_employee_name, content,
                                                                    metadata, urgency, tool_permission_mode));
  // The company route answers in the same type as a direct message, so the tool can report both
  // alike.
  return tools::messaging::SentAgentMessage{.MessageID = std::move(sent.MessageID),
                                            .RunID = std::move(sent.RunID)};
}

base::Result<domain::ID> ToolMessageGateway::DeliverSocialGroupMessage(
    const base::Context& ctx, std::string_view group_id, std::string_view sender_agent_id, std::string_view content,
    std::string_view urgency, const std::vector<domain::MessageRecipient>& recipients) {
  // The Service already returns a plain ID here, so its result, error included, goes back as it
  // is. This route carries no sender run, metadata or permission mode.
  return service_->DeliverSocialGroupMessage(ctx, group_id, sender_agent_id, content, urgency, recipients);
}

toolapi::ToolList GatewayBoundTools(const std::shared_ptr<Service>& service,
                                    tools::team::OrganisationStores stores) {
  // The three gateway pointers below share this one object and its reference count, so the adapter
  // lives as long as the tool holds any of them.
  const auto gateway = std::make_shared<ToolMessageGateway>(service);
  return {std::make_shared<const tools::messaging::SendMessageTool>(tools::messaging::SendMessageToolDeps{
      .Stores = std::move(stores), .Gateway = gateway, .Company = gateway, .SocialGroups = gateway})};
}

}  // namespace velmar::gateway
