// Message notices: what the chairman has not looked at yet (a finished, failed or cancelled run, a
// direct, group or company message, something for team management to review). A notice is stored
// once and only ever changes from unread to read.
//
// Thread-safety: plain values and a pure function; copies are independent.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"

namespace velmar::domain {

// The area of the user interface a notice belongs to.
using MessageNoticeScope = std::string;
inline constexpr std::string_view kNoticeScopeConversation =
    "conversation";                                                       // runs, direct and group messages
inline constexpr std::string_view kNoticeScopeCompany = "company";        // company communication
inline constexpr std::string_view kNoticeScopeManagement = "management";  // team management

// What happened.
using MessageNoticeKind = std::string;
inline constexpr std::string_view kNoticeRunCompleted = "run_completed";
inline constexpr std::string_view kNoticeRunFailed = "run_failed";
inline constexpr std::string_view kNoticeRunCancelled = "run_cancelled";
inline constexpr std::string_view kNoticeDirectMessage = "direct_message";
inline constexpr std::string_view kNoticeGroupMessage = "group_message";
inline constexpr std::string_view kNoticeCompanyMessage = "company_message";
inline constexpr std::string_view kNoticeManagement = "management";

using MessageNoticeStatus = std::string;
inline constexpr std::string_view kNoticeUnread = "unread";
inline constexpr std::string_view kNoticeRead = "read";

// The kind of view a notice leads to.
using MessageNoticeTargetType = std::string;
inline constexpr std::string_view kNoticeTargetAgent = "agent";
inline constexpr std::string_view kNoticeTargetGroup = "group";
inline constexpr std::string_view kNoticeTargetCompanyCommunication = "company_communication";
inline constexpr std::string_view kNoticeTargetTeamManagement = "team_management";

struct MessageNotice {
  domain::ID ID;  // "notice" prefix
  MessageNoticeScope Scope;
  MessageNoticeKind Kind;
  MessageNoticeStatus Status;  // "unread" when created
  domain::ID ConversationID;
  domain::ID RunID;
  domain::ID MessageID;  // the delivered message concerned
  std::string AgentID;   // the fixed text "group" on group-message notices
  domain::ID EmployeeID;
  MessageNoticeTargetType TargetType;
  // The agent's ID for target type "agent"; the fixed texts "group", "company" and "team" for the
  // other three.
  std::string TargetID;
  std::string Title;
  std::string Summary;
  base::Time CreatedAt;
  base::Time ReadAt;  // the zero time while unread

  bool operator==(const MessageNotice&) const = default;
};

constexpr auto JsonFields(std::type_identity<MessageNotice>) {
  using base::JsonField;
  using enum base::Omit;
  using N = MessageNotice;
  return std::tuple{JsonField("id", &N::ID),
                    JsonField("scope", &N::Scope),
                    JsonField("kind", &N::Kind),
                    JsonField("status", &N::Status),
                    JsonField("conversationId", &N::ConversationID, kEmpty),
                    JsonField("runId", &N::RunID, kEmpty),
                    JsonField("messageId", &N::MessageID, kEmpty),
                    JsonField("agentId", &N::AgentID, kEmpty),
                    JsonField("employeeId", &N::EmployeeID, kEmpty),
                    JsonField("targetType", &N::TargetType),
                    JsonField("targetId", &N::TargetID),
                    JsonField("title", &N::Title),
                    JsonField("summary", &N::Summary, kEmpty),
                    JsonField("createdAt", &N::CreatedAt),
                    JsonField("readAt", &N::ReadAt)};
}

// Which notices a listing or a marking concerns. Every empty field matches any notice; the others
// must equal the notice's field of the same name exactly. Not serialised.
struct MessageNoticeFilter {
  MessageNoticeStatus Status;
  MessageNoticeScope Scope;
  domain::ID ConversationID;
  domain::ID RunID;
  std::string AgentID;
  domain::ID EmployeeID;
  MessageNoticeTargetType TargetType;
  std::string TargetID;
  std::vector<domain::ID> IDs;  // when not empty, the notice's ID must be one of them
};

// The one matching rule of listing and marking: the ID list first, then each non-empty field,
// compared byte for byte. A notice's kind and message ID are never filtered on.
inline bool messageNoticeMatches(const MessageNotice& notice, const MessageNoticeFilter& filter) {
  if (!filter.IDs.empty() && std::find(filter.IDs.begin(), filter.IDs.end(), notice.ID) == filter.IDs.end()) {
    return false;
  }
  auto field_matches = [](const std::string& want, const std::string& have) {
    return want.empty() || want == have;
  };
  return field_matches(filter.Status, notice.Status) && field_matches(filter.Scope, notice.Scope) &&
         field_matches(filter.ConversationID, notice.ConversationID) &&
         field_matches(filter.RunID, notice.RunID) && field_matches(filter.AgentID, notice.AgentID) &&
         field_matches(filter.EmployeeID, notice.EmployeeID) &&
         field_matches(filter.TargetType, notice.TargetType) &&
         field_matches(filter.TargetID, notice.TargetID);
}

}  // namespace velmar::domain
