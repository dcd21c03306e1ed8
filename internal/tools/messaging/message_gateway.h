// What send_message asks of the messaging gateway. The gateway bound at start-up offers
// MessageGateway and may also offer CompanyMessageGateway and SocialGroupMessageGateway; the tool is
// handed each one it has when it is constructed (send_message_tool.h), so a tool without one of
// them refuses only that kind of target.
//
// Every operation receives a context carrying the calling tool call's ID (source_tool_call.h).
// Errors come back to the tool unchanged and reach the model as the call's failure.
//
// Thread-safety: implementations serve any number of calls at once.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_value.h"
#include "internal/base/result.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/id.h"
#include "internal/domain/mailbox.h"

namespace velmar::tools::messaging {

// Extras of a message between agents; from send_message at most "need_reply". Empty: none.
using AgentMessageMetadata = std::map<std::string, base::JsonValue>;

// A direct or company message: the stored message and the run its hint started (empty when none).
struct SentAgentMessage {
  domain::ID MessageID;
  domain::ID RunID;
};

// A group message: the stored group message and the runs its hints started, in member order.
struct SentGroupMessage {
  domain::ID GroupMessageID;
  std::vector<domain::ID> RunIDs;
};

class MessageGateway {
 public:
  virtual ~MessageGateway() = default;
  // To the participant target_agent_id of the sender's conversation.
  virtual base::Result<SentAgentMessage> DeliverAgentMessage(const base::Context& ctx, std::string_view conversation_id,
                                                             std::string_view sender_run_id,
                                                             const domain::AgentConfig& sender,
                                                             std::string_view target_agent_id,
                                                             std::string_view content,
                                                             const AgentMessageMetadata& metadata,
                                                             std::string_view urgency,
                                                             std::string_view tool_permission_mode) = 0;
  // To the conversation's group, recipients naming whom the urgency applies to.
  virtual base::Result<SentGroupMessage> DeliverGroupMessage(
      const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
      const domain::AgentConfig& sender, std::string_view content, const AgentMessageMetadata& metadata,
      std::string_view urgency, const std::vector<domain::MessageRecipient>& recipients,
      std::string_view tool_permission_mode) = 0;
};

class CompanyMessageGateway {
 public:
  virtual ~CompanyMessageGateway() = default;
  // To an employee of any team, by ID and stored name.
  virtual base::Result<SentAgentMessage> DeliverCompanyMessageToEmployee(
      const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
      const domain::AgentConfig& sender, std::string_view target_employee_id, std::string_view target_employee_name,
      std::string_view content, const AgentMessageMetadata& metadata, std::string_view urgency,
      std::string_view tool_permission_mode) = 0;
};

class SocialGroupMessageGateway {
 public:
  virtual ~SocialGroupMessageGateway() = default;
  // Into the online friends' group group_id; answers the sent message's ID.
  virtual base::Result<domain::ID> DeliverSocialGroupMessage(const base::Context& ctx, std::string_view group_id,
                                                             std::string_view sender_agent_id,
                                                             std::string_view content, std::string_view urgency,
                                                             const std::vector<domain::MessageRecipient>& recipients) = 0;
};

}  // namespace velmar::tools::messaging
