// The local copy of the chairman's online conversations through the cloud service: messages with
// online friends and messages of online groups, each owned by one signed-in cloud account so that
// the histories of different accounts on one desktop stay apart. The JSON keys are those of the
// local social endpoints (snake_case).
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/social_attachment.h"

namespace velmar::domain {

// "incoming": received from the cloud (also a group message that the local secretary sends);
// "outgoing": written by the local chairman.
using FriendMessageDirection = std::string;
inline constexpr std::string_view kMessageIncoming = "incoming";
inline constexpr std::string_view kMessageOutgoing = "outgoing";

// The delivery state, shared by friend and group messages. Incoming messages are "delivered".
using FriendMessageStatus = std::string;
inline constexpr std::string_view kMessageSending = "sending";  // stored, not yet accepted by the cloud
inline constexpr std::string_view kMessageQueued = "queued";    // a friend message the cloud accepted
inline constexpr std::string_view kMessageDelivered = "delivered";
inline constexpr std::string_view kMessageFailed = "failed";

// The message kinds under which attachments are bound.
inline constexpr std::string_view kAttachmentKindFriend = "friend";
inline constexpr std::string_view kAttachmentKindGroup = "group";

struct FriendMessage {
  std::string ID;             // chosen by the sending client, or given by the cloud
  std::string AccountUserID;  // not serialised: the local account owning the copy
  std::string FriendUserID;
  FriendMessageDirection Direction;
  std::string Content;
  std::vector<SocialAttachment> Attachments;
  FriendMessageStatus Status;
  base::Time CreatedAt;
  base::Time UpdatedAt;  // last change, a status change included

  bool operator==(const FriendMessage&) const = default;
};

constexpr auto JsonFields(std::type_identity<FriendMessage>) {
  using base::JsonField;
  using F = FriendMessage;
  return std::tuple{JsonField("id", &F::ID),
                    JsonField("friend_user_id", &F::FriendUserID),
                    JsonField("direction", &F::Direction),
                    JsonField("content", &F::Content),
                    JsonField("attachments", &F::Attachments),
                    JsonField("status", &F::Status),
                    JsonField("created_at", &F::CreatedAt),
                    JsonField("updated_at", &F::UpdatedAt)};
}

// "human" for a person, "secretary" for a member's secretary agent.
inline constexpr std::string_view kSenderHuman = "human";
inline constexpr std::string_view kSenderSecretary = "secretary";

struct SocialGroupMessage {
  std::string ID;
  std::string AccountUserID;  // not serialised
  std::string GroupID;
  std::string SenderKind;
  std::string SenderID;
  std::string SenderOwnerUserID;  // the user on whose behalf a secretary speaks
  std::string SenderName;
  std::string TargetAgentID;  // not serialised: the local agent addressed, if any
  FriendMessageDirection Direction;
  std::string Content;
  std::vector<SocialAttachment> Attachments;
  FriendMessageStatus Status;
  base::Time CreatedAt;
  base::Time UpdatedAt;

  bool operator==(const SocialGroupMessage&) const = default;
};

constexpr auto JsonFields(std::type_identity<SocialGroupMessage>) {
  using base::JsonField;
  using enum base::Omit;
  using G = SocialGroupMessage;
  return std::tuple{JsonField("id", &G::ID),
                    JsonField("group_id", &G::GroupID),
                    JsonField("sender_kind", &G::SenderKind),
                    JsonField("sender_id", &G::SenderID),
                    JsonField("sender_owner_user_id", &G::SenderOwnerUserID, kEmpty),
                    JsonField("sender_name", &G::SenderName),
                    JsonField("direction", &G::Direction),
                    JsonField("content", &G::Content),
                    JsonField("attachments", &G::Attachments),
                    JsonField("status", &G::Status),
                    JsonField("created_at", &G::CreatedAt),
                    JsonField("updated_at", &G::UpdatedAt)};
}

}  // namespace velmar::domain
