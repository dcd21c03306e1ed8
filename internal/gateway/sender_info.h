// The description of an agent that sends another a message, from which the notice the recipient's
// side shows, the delivered event of the sender's conversation and the mailbox message's sender are
// written; and the reply instruction that a message asking for a reply carries.
//
// Thread-safety: plain values and functions; messageSenderInfo reads the store.
#pragma once

#include <map>
#include <string>

#include "internal/base/context.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"
#include "internal/gateway/message_metadata.h"

namespace velmar::store {
class EmployeeStore;
}  // namespace velmar::store

namespace velmar::gateway {

struct MessageSenderInfo {
  std::string AgentID;
  std::string AgentName;
  std::string AgentType;
  std::string EmployeeID;
  std::string EmployeeName;
  std::string Title;
  std::string Role;
  std::string ConversationID;
  std::string TeamID;
  std::string TeamName;
  std::string Appearance;

  bool operator==(const MessageSenderInfo&) const = default;

  // The trimmed name, else the trimmed agent ID.
  std::string displayName() const;
  // The sender's keys of a delivered event ("fromAgentId", "fromAgentName", then "fromAgentType",
  // "fromEmployeeId", "fromEmployeeName", "fromAgentTitle", "fromAgentRole", "fromTeamId",
  // "fromTeamName" where not blank), values trimmed.
  std::map<std::string, std::string> eventFields() const;
  // The same under the notice's keys ("from_agent_id", "from_agent_name", "from_agent_type", ...).
  std::map<std::string, std::string> noticeFields() const;
};

// The sender as its configuration (trimmed ID and name, the name defaulting to the ID) and the
// conversation (its ID, trimmed team number and name) describe it, then as its participant (the
// first whose ID is the sender's exactly: type, employee ID and name, title, role, appearance,
// and the name when not blank), then as its employee record when employees is given and the record
// reads (name, type, title, role, team number and name, appearance, blank values included; the
// name when not blank; the conversation when not empty). A record that cannot be read is skipped.
MessageSenderInfo messageSenderInfo(const base::Context& ctx, store::EmployeeStore* employees,
                                    const domain::Conversation& conversation,
                                    const domain::AgentConfig& sender);

// Whether "need_reply" is true or a text that, trimmed and lower-cased, is "1", "y", "yes" or "true".
bool metadataNeedReply(const MessageMetadata& metadata);

// metadata with "instruction" telling the recipient to answer the sender's employee ID through
// send_message, when it asks for a reply and the sender has an employee ID; else metadata as it is.
MessageMetadata withReplyInstruction(const MessageMetadata& metadata, const MessageSenderInfo& sender);

}  // namespace velmar::gateway
