// The cloud's online group as the node reads it ({"data": {"group": ...}}), the cloud's decision
// for this company's secretary on one incoming message, and the company's executive assistant,
// who acts as the secretary.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/cloudnode/account.h"
#include "internal/domain/conversation.h"
#include "internal/domain/social_attachment.h"

namespace velmar::social {

struct SocialMemberProfile {
  std::string UserID;
  std::string DisplayName;
  std::string ChairmanAppearance;
};
constexpr auto JsonFields(std::type_identity<SocialMemberProfile>) {
  using base::JsonField;
  using P = SocialMemberProfile;
  return std::tuple{JsonField("user_id", &P::UserID), JsonField("display_name", &P::DisplayName),
                    JsonField("chairman_appearance", &P::ChairmanAppearance)};
}

struct SocialMember {
  SocialMemberProfile Profile;
  std::string Role;
  bool Online = false;
};
constexpr auto JsonFields(std::type_identity<SocialMember>) {
  using base::JsonField;
  return std::tuple{JsonField("profile", &SocialMember::Profile), JsonField("role", &SocialMember::Role),
                    JsonField("online", &SocialMember::Online)};
}

// One member company's secretary: OwnerUserID's executive assistant SecretaryID.
struct SocialSecretary {
  std::string OwnerUserID;
  std::string SecretaryID;
  std::string DisplayName;
  std::string Name;
  std::string Appearance;
  bool Online = false;
  bool ReceiveMessages = false;
  std::string WakeMode;
  bool AllowSpeaking = false;
};
constexpr auto JsonFields(std::type_identity<SocialSecretary>) {
  using base::JsonField;
  using S = SocialSecretary;
  return std::tuple{JsonField("owner_user_id", &S::OwnerUserID), JsonField("secretary_id", &S::SecretaryID),
                    JsonField("display_name", &S::DisplayName),   JsonField("name", &S::Name),
                    JsonField("appearance", &S::Appearance),      JsonField("online", &S::Online),
                    JsonField("receive_messages", &S::ReceiveMessages), JsonField("wake_mode", &S::WakeMode),
                    JsonField("allow_speaking", &S::AllowSpeaking)};
}

struct SocialGroup {
  std::string ID;
  std::string Name;
  std::string OwnerUserID;
  std::vector<SocialMember> Members;
  std::vector<SocialSecretary> Secretaries;

  // The member whose user ID this is, or null.
  const SocialMember* Member(std::string_view user_id) const;
  // This company's secretary: the account's own entry for the assistant, or null.
  const SocialSecretary* Secretary(std::string_view account_user_id, std::string_view assistant_id) const;
};
constexpr auto JsonFields(std::type_identity<SocialGroup>) {
  using base::JsonField;
  using G = SocialGroup;
  return std::tuple{JsonField("id", &G::ID), JsonField("name", &G::Name), JsonField("owner_user_id", &G::OwnerUserID),
                    JsonField("members", &G::Members), JsonField("secretaries", &G::Secretaries)};
}

// The cloud's decision for this company's secretary on one incoming message.
struct SecretaryDelivery {
  std::string SecretaryID;
  bool Receive = false;
  std::string DeliveryMode;  // "steer", "silent", "queued" or another
};
constexpr auto JsonFields(std::type_identity<SecretaryDelivery>) {
  using base::JsonField;
  using D = SecretaryDelivery;
  return std::tuple{JsonField("secretary_id", &D::SecretaryID), JsonField("receive", &D::Receive),
                    JsonField("delivery_mode", &D::DeliveryMode)};
}

// The company conversation that is the secretary's office and the executive assistant in it.
struct CompanySecretary {
  domain::Conversation Conversation;
  domain::ConversationAgent Assistant;
};
// Finds it; an error (store::ErrNotFound among them) when there is none.
using SecretaryFinder = std::function<base::Result<CompanySecretary>(const base::Context& ctx)>;

// The group from a cloud answer's body; "群聊资料无效" when it is not {"data": {"group": ...}} with a
// group "id".
base::Result<SocialGroup> socialGroupFromResponse(std::string_view body);

// The user's "id" of a signed-in account when it is text, else "".
std::string socialAccountUserID(const cloudnode::AccountStatus& status);

// The assistant's notice of a group file the chairman downloaded: "<system message> " and a compact
// JSON object, keys in ascending order, naming the file and its local path.
std::string renderDownloadedSocialAttachmentNotice(const domain::SocialAttachment& attachment);

// "/v1/social-groups/" + the group ID escaped as one path segment + tail.
std::string socialGroupCloudPath(std::string_view group_id, std::string_view tail = {});

}  // namespace velmar::social
