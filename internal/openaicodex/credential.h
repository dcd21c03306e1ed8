// The ChatGPT account's credential and where it is kept.
//
// A Credential is the pair of OAuth tokens of the signed-in account, the moment its access token
// expires and the ChatGPT account ID carried inside that token. It lives in exactly one place: one
// entry of the OS credential store (service "velmar-go", user "openai-codex") whose secret is the
// Credential as JSON ({"accessToken","refreshToken","expiresAt","accountId"}, in that order, the
// expiry in UTC RFC 3339). It is never written to a file of ours, a log line or an error text.
//
// CredentialStore is the seam the Manager works through; KeyringStore is the program's one
// implementation, over a platform::CredentialStore (the Secret Service, its 0600 fallback file, or
// the in-memory store of tests).
//
// Errors: Load of a missing entry, or of one whose access or refresh token is empty, is
// ErrCodexCredentialNotFound; an entry that is not a credential gives a decoding error that names
// no part of the secret; other errors of the store pass through unchanged. Delete of a missing
// entry succeeds.
//
// Thread-safety: KeyringStore holds no state of its own; it may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "internal/base/context.h"
#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/platform/credential_store.h"

namespace velmar::openaicodex {

struct Credential {
  std::string AccessToken;   // bearer token of the ChatGPT backend, a JSON Web Token
  std::string RefreshToken;  // obtains the next access token
  base::Time ExpiresAt;      // UTC
  std::string AccountID;     // the ChatGPT account inside the access token

  bool operator==(const Credential&) const = default;
};

constexpr auto JsonFields(std::type_identity<Credential>) {
  using base::JsonField;
  return std::tuple{JsonField("accessToken", &Credential::AccessToken),
                    JsonField("refreshToken", &Credential::RefreshToken),
                    JsonField("expiresAt", &Credential::ExpiresAt),
                    JsonField("accountId", &Credential::AccountID)};
}

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual base::Status Delete(const base::Context& ctx) = 0;
  virtual base::Result<Credential> Load(const base::Context& ctx) = 0;
  virtual base::Status Save(const base::Context& ctx, const Credential& credential) = 0;
};

class KeyringStore final : public CredentialStore {
 public:
  // keyring is shared with the rest of the program.
  explicit KeyringStore(std::shared_ptr<platform::CredentialStore> keyring);

  base::Status Delete(const base::Context& ctx) override;
  base::Result<Credential> Load(const base::Context& ctx) override;
  base::Status Save(const base::Context& ctx, const Credential& credential) override;

 private:
  std::shared_ptr<platform::CredentialStore> keyring_;
};

}  // namespace velmar::openaicodex
