// The unread counts the user interface shows as badges: in total, per conversation, per chat of a
// conversation (an agent's chat, the group chat), for company communication and for team
// management.
// Thread-safety: plain values and a pure function.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/domain/message_notice.h"

namespace velmar::notices {

// The unread notices of one chat: one (conversation, target type, target ID).
struct TargetCount {
  domain::MessageNoticeScope Scope;
  domain::ID ConversationID;
  domain::MessageNoticeTargetType TargetType;
  std::string TargetID;
  int64_t Count = 0;

  bool operator==(const TargetCount&) const = default;
};

constexpr auto JsonFields(std::type_identity<TargetCount>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("scope", &TargetCount::Scope),
                    JsonField("conversationId", &TargetCount::ConversationID, kEmpty),
                    JsonField("targetType", &TargetCount::TargetType),
                    JsonField("targetId", &TargetCount::TargetID),
                    JsonField("count", &TargetCount::Count)};
}

struct Summary {
  int64_t TotalUnread = 0;
  // Notices without a conversation are not counted here.
  std::map<domain::ID, int64_t> ByConversation;
  // Ordered by conversation, target type and target ID; written as null when nothing is unread.
  std::vector<TargetCount> ByTarget;
  // Target types "agent", "group" and "company_communication".
  int64_t CompanyCommunicationUnread = 0;
  int64_t TeamManagementUnread = 0;
  // Group-chat notices per conversation.
  std::map<domain::ID, int64_t> ConversationTargetUnread;
  // Agent-chat notices per conversation, then per agent participant.
  std::map<domain::ID, std::map<std::string, int64_t>> ConversationAgentTargetUnread;

  bool operator==(const Summary&) const = default;
};

constexpr auto JsonFields(std::type_identity<Summary>) {
  using base::JsonField;
  using enum base::Omit;
  using S = Summary;
  return std::tuple{JsonField("totalUnread", &S::TotalUnread),
                    JsonField("byConversation", &S::ByConversation),
                    JsonField("byTarget", &S::ByTarget, kNullWhenEmpty),
                    JsonField("companyCommunicationUnread", &S::CompanyCommunicationUnread),
                    JsonField("teamManagementUnread", &S::TeamManagementUnread),
                    JsonField("conversationTargetUnread", &S::ConversationTargetUnread),
                    JsonField("conversationAgentTargetUnread", &S::ConversationAgentTargetUnread)};
}

// Counts the given notices as unread, whatever their status (the caller lists the unread ones).
Summary summarizeUnread(const std::vector<domain::MessageNotice>& unread);

}  // namespace velmar::notices
