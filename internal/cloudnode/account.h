// The chairman's cloud account as the manager (manager.h) keeps it: the credential it stores after
// a sign-in, the account state it shows clients and one cloud answer as it hands it on.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/json_value.h"
#include "internal/base/time.h"

namespace velmar::cloudnode {

// The signed-in account. Every call of the account goes to ServerURL (where it signed in), not to
// the current setting. Both tokens are opaque and never empty; User and Profile are the cloud's
// objects as it sent them.
struct AccountCredential {
  int Version = 1;
  std::string ServerURL;
  std::string AccessToken;
  std::string RefreshToken;
  base::JsonValue User;
  base::JsonValue Profile;
  base::Time UpdatedAt;  // when the tokens were issued or last refreshed
};

// What clients see of the account: no token.
struct AccountStatus {
  bool LoggedIn = false;
  base::JsonValue User;
  base::JsonValue Profile;
};

constexpr auto JsonFields(std::type_identity<AccountStatus>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("loggedIn", &AccountStatus::LoggedIn), JsonField("user", &AccountStatus::User, kEmpty),
                    JsonField("profile", &AccountStatus::Profile, kEmpty)};
}

// One answer of the cloud, whatever its status: ContentType is the answer's ("application/json"
// when it sent none), Body its bytes.
struct SocialResponse {
  int Status = 0;
  std::string ContentType;
  std::string Body;
};

// One file to hand to the cloud as an attachment of a message to come. The bytes are read from
// Path afresh for every attempt, so a repeat after a refresh sends them again.
struct SocialAttachmentUpload {
  std::string ID;          // chosen by the client
  std::string TargetType;  // "friend" or "group"
  std::string TargetID;
  std::string Name;        // the file name the cloud records
  int64_t SizeBytes = 0;
  std::string Path;        // a blob of the attachment cache
};

}  // namespace velmar::cloudnode
