/*
 * Works out who sent a message and renders that description as string fields for events and
 * notices. The description is built in layers: the agent's configuration first, then the matching
 * conversation participant, then the employee record if one can be read. Later layers replace
 * earlier ones, so their order decides which name, title and team are shown. The metadata helpers
 * then use the sender's employee ID to tell the recipient how to reply when an answer was asked
 * for.
 */
#include "internal/gateway/sender_info.h"

#include <string_view>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/store/employee_store.h"

namespace velmar::gateway {
namespace {

std::string trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

// Leaves out blank values altogether, so a reader of the fields sees a missing key and not an
// empty string.
void addNonEmpty(std::map<std::string, std::string>& fields, std::string key, std::string_view value) {
  if (std::string v = trimmed(value); !v.empty()) fields.emplace(std::move(key), std::move(v));
}

// The sender's fields under one set of key names, in the order of struct MessageSenderInfo.
struct SenderKeys {
  // The key sets below are filled by position and every member has the same type, so a swapped
  // pair would still compile and put values under the wrong names.
  std::string_view agent_id, agent_name, agent_type, employee_id, employee_name, title, role, team_id, team_name;
};

constexpr SenderKeys kEventKeys{"fromAgentId",  "fromAgentName",  "fromAgentType", "fromEmployeeId", "fromEmployeeName",
                                "fromAgentTitle", "fromAgentRole", "fromTeamId",     "fromTeamName"};
constexpr SenderKeys kNoticeKeys{"from_agent_id",    "from_agent_name",  "from_agent_type",
                                 "from_employee_id", "from_employee_name", "from_agent_title",
                                 "from_agent_role",  "from_team_id",     "from_team_name"};

// Agent ID and name are present in every result, even when blank; the other fields appear when
// they have a value. Appearance and conversation ID are not among the fields.
std::map<std::string, std::string> senderFields(const MessageSenderInfo& sender, const SenderKeys& keys) {
  std::map<std::string, std::string> fields{{std::string(keys.agent_id), trimmed(sender.AgentID)},
                                            {std::string(keys.agent_name), sender.displayName()}};
  addNonEmpty(fields, std::string(keys.agent_type), sender.AgentType);
  addNonEmpty(fields, std::string(keys.employee_id), sender.EmployeeID);
  addNonEmpty(fields, std::string(keys.employee_name), sender.EmployeeName);
  addNonEmpty(fields, std::string(keys.title), sender.Title);
  addNonEmpty(fields, std::string(keys.role), sender.Role);
  addNonEmpty(fields, std::string(keys.team_id), sender.TeamID);
  addNonEmpty(fields, std::string(keys.team_name), sender.TeamName);
  return fields;
}

// Takes over the first participant whose ID equals the sender's. Without a match the description
// stays as it was, with no employee ID, and the employee lookup is then skipped.
void describeFromParticipant(const domain::Conversation& conversation, MessageSenderInfo& info) {
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    if (participant.ID != info.AgentID) continue;
    info.AgentType = trimmed(participant.Type);
    info.EmployeeID = trimmed(participant.EmployeeID);
    info.EmployeeName = trimmed(participant.Name);
    info.Title = trimmed(participant.Title);
    info.Role = trimmed(participant.Role);
    info.Appearance = trimmed(participant.Appearance);
    // A blank participant name must not wipe the name from the agent's configuration.
    if (!info.EmployeeName.empty()) info.AgentName = info.EmployeeName;
    return;
  }
}

// The record replaces the participant's values even where its own are blank: an employee without a
// team clears the team taken from the conversation. The agent name and conversation ID are the
// exceptions and stay when the record has none.
void describeFromEmployee(const domain::Employee& employee, MessageSenderInfo& info) {
  info.EmployeeName = trimmed(employee.Name);
  info.AgentType = trimmed(employee.AgentType);
  info.Title = trimmed(employee.Title);
  info.Role = trimmed(employee.Role);
  info.TeamID = trimmed(employee.TeamID);
  info.TeamName = trimmed(employee.TeamName);
  info.Appearance = trimmed(employee.Appearance);
  if (!info.EmployeeName.empty()) info.AgentName = info.EmployeeName;
  if (!employee.ConversationID.empty()) info.ConversationID = employee.ConversationID;
}

constexpr std::string_view kNeedReplyKey = "need_reply";
constexpr std::string_view kInstructionKey = "instruction";

}  // namespace

// Falls back to the ID, so a sender with a blank name and ID "a1" is shown as "a1".
std::string MessageSenderInfo::displayName() const {
  std::string name = trimmed(AgentName);
  return name.empty() ? trimmed(AgentID) : name;
}

std::map<std::string, std::string> MessageSenderInfo::eventFields() const { return senderFields(*this, kEventKeys); }

std::map<std::string, std::string> MessageSenderInfo::noticeFields() const { return senderFields(*this, kNoticeKeys); }

// Never fails: whatever cannot be found leaves the result of the earlier layers. With an agent
// named "Lead", a participant named "Dev" and an unreadable employee record, the name is "Dev".
MessageSenderInfo messageSenderInfo(const base::Context& ctx, store::EmployeeStore* employees,
                                    const domain::Conversation& conversation,
                                    const domain::AgentConfig& sender) {
  // The conversation's ID and team are starting values, which the employee record may replace.
  MessageSenderInfo info{.AgentID = trimmed(sender.ID),
                         .AgentName = trimmed(sender.Name),
                         .ConversationID = conversation.ID,
                         .TeamID = trimmed(conversation.TeamID),
                         .TeamName = trimmed(conversation.Team.Name)};
  if (info.AgentName.empty()) info.AgentName = info.AgentID;
  describeFromParticipant(conversation, info);
  // The store may be null, and the employee ID is known only after the participant step, so this
  // has to come last.
  if (!info.EmployeeID.empty() && employees != nullptr) {
    // A failed lookup is dropped on purpose of the result: the message can still be described from
    // the participant.
    if (auto employee = employees->GetEmployee(ctx, info.EmployeeID)) describeFromEmployee(*employee, info);
  }
  return info;
}

// Accepts a JSON boolean or one of four words, regardless of case and surrounding spaces. So true
// and " Yes " ask for a reply, while the number 1, "no" and a missing key do not.
bool metadataNeedReply(const MessageMetadata& metadata) {
  auto it = metadata.find(std::string(kNeedReplyKey));
  if (it == metadata.end()) return false;
  const base::AnyJson& value = it->second.Get();
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_string()) return false;
  const std::string answer = base::LowerTrimmed(value.get_ref<const std::string&>());
  return answer == "1" || answer == "y" || answer == "yes" || answer == "true";
}

// Returns a copy and leaves the caller's metadata alone. The instruction tells the recipient to
// answer through send_message, since plain text reaches the chairman and not the sender.
MessageMetadata withReplyInstruction(const MessageMetadata& metadata, const MessageSenderInfo& sender) {
  const std::string employee_id = trimmed(sender.EmployeeID);
  // The instruction needs an employee ID as its target, so a sender without one gets the metadata
  // back unchanged even if a reply was asked for.
  if (employee_id.empty() || !metadataNeedReply(metadata)) return metadata;
  MessageMetadata out = metadata;
  // Replaces an instruction that is already there. For employee 0001 the text contains
  // target_id=0001.
  out[std::string(kInstructionKey)] = "必须使用 send_message 回复发送方，target_id=" + employee_id +
                                      "。普通文本只会显示给董事长，发送方员工收不到。";
  return out;
}

}  // namespace velmar::gateway
