// The mailbox: messages addressed to agents of one conversation (one employee to another, a group,
// the whole company, an online group passed to the executive assistant), each stored once with one
// read receipt per recipient agent. An agent reads through the read-messages tool, which claims the
// unread receipts it returns; the claim becomes "read" once the tool result is stored, or goes back
// to "unread" when storing fails; a claim left unsettled for kMailboxClaimLapse returns to "unread"
// the next time that agent reads its mailbox in that conversation.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"

namespace velmar::domain {

// How a message was addressed; kept without being interpreted.
using MailboxScope = std::string;
inline constexpr std::string_view kMailboxScopeEmployee = "employee";
inline constexpr std::string_view kMailboxScopeGroup = "group";
inline constexpr std::string_view kMailboxScopeCompany = "company";
inline constexpr std::string_view kMailboxScopeSocialGroup = "social_group";

// The state of one recipient's receipt: "unread" → "claimed" → "read" (final), or back to
// "unread" when the claim is released or lapses.
using MailboxReceiptState = std::string;
inline constexpr std::string_view kReceiptUnread = "unread";
inline constexpr std::string_view kReceiptClaimed = "claimed";
inline constexpr std::string_view kReceiptRead = "read";

inline constexpr std::string_view kMailIDPrefix = "mail";
inline constexpr std::string_view kMailClaimIDPrefix = "mail-claim";

// How long a read claim holds its receipts unsettled before the reader's next read takes them back.
inline constexpr std::chrono::minutes kMailboxClaimLapse{5};

struct MailboxSender {
  std::string Kind;  // such as "agent"
  std::string AgentID;
  domain::ID EmployeeID;
  std::string UserID;
  std::string Name;

  bool operator==(const MailboxSender&) const = default;
};

constexpr auto JsonFields(std::type_identity<MailboxSender>) {
  using base::JsonField;
  using enum base::Omit;
  using S = MailboxSender;
  return std::tuple{JsonField("kind", &S::Kind), JsonField("agentId", &S::AgentID, kEmpty),
                    JsonField("employeeId", &S::EmployeeID, kEmpty), JsonField("userId", &S::UserID, kEmpty),
                    JsonField("name", &S::Name, kEmpty)};
}

struct MailboxMessage {
  domain::ID ID;               // "mail" prefix when the sender gives none
  domain::ID SourceMessageID;  // the message this one was made from; the own ID when none is given
  domain::ID ConversationID;   // whose agents receive it; required
  domain::ID GroupID;          // the group conversation or online group it was sent to
  MailboxScope Scope;
  MailboxSender Sender;
  std::vector<ContentBlock> Content;              // required non-empty
  std::map<std::string, base::JsonValue> Metadata;  // sender-defined extras
  base::Time CreatedAt;                           // the current time when zero; stored in UTC

  bool operator==(const MailboxMessage&) const = default;
};

constexpr auto JsonFields(std::type_identity<MailboxMessage>) {
  using base::JsonField;
  using enum base::Omit;
  using M = MailboxMessage;
  return std::tuple{JsonField("id", &M::ID),
                    JsonField("sourceMessageId", &M::SourceMessageID, kEmpty),
                    JsonField("conversationId", &M::ConversationID),
                    JsonField("groupId", &M::GroupID, kEmpty),
                    JsonField("scope", &M::Scope),
                    JsonField("sender", &M::Sender),
                    JsonField("content", &M::Content, kNullWhenEmpty),
                    JsonField("metadata", &M::Metadata, kEmpty),
                    JsonField("createdAt", &M::CreatedAt)};
}

// The result of a read claim.
struct MailboxReadBatch {
  domain::ID ClaimID;  // "mail-claim" prefix; empty when no receipt was claimed
  std::vector<MailboxMessage> Messages;

  bool operator==(const MailboxReadBatch&) const = default;
};

constexpr auto JsonFields(std::type_identity<MailboxReadBatch>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("claimId", &MailboxReadBatch::ClaimID, kEmpty),
                    JsonField("messages", &MailboxReadBatch::Messages, kNullWhenEmpty)};
}

// Whom a group message must notify, as a sender marks it; validated by the messaging subsystem, not
// used by the store. Its JSON keys are snake_case.
using MessageRecipientKind = std::string;
inline constexpr std::string_view kRecipientAll = "all";  // every member; not combined with others
inline constexpr std::string_view kRecipientEmployee = "employee";
inline constexpr std::string_view kRecipientHuman = "human";
inline constexpr std::string_view kRecipientSecretary = "secretary";  // an online friend's assistant

struct MessageRecipient {
  MessageRecipientKind Kind;
  domain::ID EmployeeID;    // kind "employee"
  std::string UserID;       // kind "human"
  std::string OwnerUserID;  // kind "secretary": the owner of the assistant
  std::string SecretaryID;  // kind "secretary": the assistant

  bool operator==(const MessageRecipient&) const = default;
};

constexpr auto JsonFields(std::type_identity<MessageRecipient>) {
  using base::JsonField;
  using enum base::Omit;
  using R = MessageRecipient;
  return std::tuple{JsonField("kind", &R::Kind), JsonField("employee_id", &R::EmployeeID, kEmpty),
                    JsonField("user_id", &R::UserID, kEmpty),
                    JsonField("owner_user_id", &R::OwnerUserID, kEmpty),
                    JsonField("secretary_id", &R::SecretaryID, kEmpty)};
}

}  // namespace velmar::domain
