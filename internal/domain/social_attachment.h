// A file attached to an online friend or group message; conversation notices carry it too.
// Several fields are bookkeeping of the attachment store and are never serialised.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"

namespace velmar::domain {

// "available" (a local copy exists), "downloading", "remote" (stays on the cloud), "failed".
using SocialAttachmentStatus = std::string;
inline constexpr std::string_view kSocialAttachmentAvailable = "available";
inline constexpr std::string_view kSocialAttachmentDownloading = "downloading";
inline constexpr std::string_view kSocialAttachmentRemote = "remote";
inline constexpr std::string_view kSocialAttachmentFailed = "failed";

struct SocialAttachment {
  std::string ID;
  std::string AccountUserID;  // not serialised: the local cloud account owning the record
  std::string MessageID;      // not serialised: empty while an upload is not yet bound
  std::string MessageKind;    // not serialised: "friend" or "group"
  std::string TargetID;       // not serialised: friend user ID or group ID
  std::string Kind;           // "image" for pictures; other kinds are plain files
  std::string Name;
  std::string MediaType;
  int64_t SizeBytes = 0;
  std::string SHA256;
  std::string LocalPath;  // not serialised: empty while there is no local copy
  SocialAttachmentStatus Status;
  // Never stored: every read of the attachment store fills in the local endpoint serving the file.
  std::string ContentURL;
  base::Time ExpiresAt;
  base::Time CreatedAt;
  base::Time UpdatedAt;

  bool operator==(const SocialAttachment&) const = default;
};

constexpr auto JsonFields(std::type_identity<SocialAttachment>) {
  using base::JsonField;
  using enum base::Omit;
  using A = SocialAttachment;
  return std::tuple{JsonField("id", &A::ID),
                    JsonField("kind", &A::Kind),
                    JsonField("name", &A::Name),
                    JsonField("media_type", &A::MediaType),
                    JsonField("size_bytes", &A::SizeBytes),
                    JsonField("sha256", &A::SHA256),
                    JsonField("status", &A::Status),
                    JsonField("content_url", &A::ContentURL, kEmpty),
                    JsonField("expires_at", &A::ExpiresAt),
                    JsonField("created_at", &A::CreatedAt),
                    JsonField("updated_at", &A::UpdatedAt)};
}

}  // namespace velmar::domain
