// The gateway as send_message sees it: an adapter that offers the tool's three gateway interfaces
// (direct and group, company, online group) over one Service, and the tools that start-up binds to
// the gateway.
//
// Ownership: the adapter shares the Service; the run engine's registry, which holds the bound
// tools, therefore keeps the gateway alive, and the gateway must never own the run engine.
// Thread-safety: every operation may be called from any thread, as the Service's.
#pragma once

#include <memory>

#include "internal/gateway/service.h"
#include "internal/toolapi/registry.h"
#include "internal/tools/messaging/message_gateway.h"
#include "internal/tools/team/organisation_stores.h"

namespace velmar::gateway {

class ToolMessageGateway final : public tools::messaging::MessageGateway,
                                 public tools::messaging::CompanyMessageGateway,
                                 public tools::messaging::SocialGroupMessageGateway {
 public:
  explicit ToolMessageGateway(std::shared_ptr<Service> service) : service_(std::move(service)) {}

  base::Result<tools::messaging::SentAgentMessage> DeliverAgentMessage(
      const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
      const domain::AgentConfig& sender, std::string_view target_agent_id, std::string_view content,
      const tools::messaging::AgentMessageMetadata& metadata, std::string_view urgency,
      std::string_view tool_permission_mode) override;
  base::Result<tools::messaging::SentGroupMessage> DeliverGroupMessage(
      const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
      const domain::AgentConfig& sender, std::string_view content,
      const tools::messaging::AgentMessageMetadata& metadata, std::string_view urgency,
      const std::vector<domain::MessageRecipient>& recipients,
      std::string_view tool_permission_mode) override;
  base::Result<tools::messaging::SentAgentMessage> DeliverCompanyMessageToEmployee(
      const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
      const domain::AgentConfig& sender, std::string_view target_employee_id,
      std::string_view target_employee_name, std::string_view content,
      const tools::messaging::AgentMessageMetadata& metadata, std::string_view urgency,
      std::string_view tool_permission_mode) override;
  base::Result<domain::ID> DeliverSocialGroupMessage(const base::Context& ctx, std::string_view group_id,
                                                     std::string_view sender_agent_id, std::string_view content,
                                                     std::string_view urgency,
                                                     const std::vector<domain::MessageRecipient>& recipients) override;

 private:
  std::shared_ptr<Service> service_;
};

// The tools bound to the gateway, which replace their unbound built-in namesakes: send_message,
// over the given store views, with every gateway interface the adapter offers.
toolapi::ToolList GatewayBoundTools(const std::shared_ptr<Service>& service,
                                    tools::team::OrganisationStores stores);

}  // namespace velmar::gateway
