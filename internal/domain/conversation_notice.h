// A notice shown in a conversation's stream in place of a plain message: a message delivered by
// another agent or channel, or a batch of inbox messages.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/domain/id.h"
#include "internal/domain/social_attachment.h"

namespace velmar::domain {

struct ConversationNotice {
  // "direct", "group", "company", "social_group" or an inbox source.
  std::string Channel;
  domain::ID SourceMessageID;
  std::string SenderAgentID;
  std::string SenderName;
  std::string Title;
  std::string Summary;
  std::string Status;  // the delivery state as the sender gives it, such as "received"
  std::vector<SocialAttachment> Attachments;

  bool operator==(const ConversationNotice&) const = default;
};

constexpr auto JsonFields(std::type_identity<ConversationNotice>) {
  using base::JsonField;
  using enum base::Omit;
  using N = ConversationNotice;
  return std::tuple{JsonField("channel", &N::Channel),
                    JsonField("sourceMessageId", &N::SourceMessageID, kEmpty),
                    JsonField("senderAgentId", &N::SenderAgentID, kEmpty),
                    JsonField("senderName", &N::SenderName, kEmpty),
                    JsonField("title", &N::Title),
                    JsonField("summary", &N::Summary, kEmpty),
                    JsonField("status", &N::Status, kEmpty),
                    JsonField("attachments", &N::Attachments, kEmpty)};
}

}  // namespace velmar::domain
