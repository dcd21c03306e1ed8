#include "internal/openaicodex/credential.h"

#include "internal/base/json.h"
#include "internal/openaicodex/errors.h"

namespace velmar::openaicodex {

KeyringStore::KeyringStore(std::shared_ptr<platform::CredentialStore> keyring)
    : keyring_(std::move(keyring)) {}

base::Status KeyringStore::Delete(const base::Context& ctx) {
  return keyring_->Delete(ctx, platform::kCredentialService, platform::kCredentialUserOpenAICodex);
}

base::Result<Credential> KeyringStore::Load(const base::Context& ctx) {
  auto secret = keyring_->Get(ctx, platform::kCredentialService, platform::kCredentialUserOpenAICodex);
  if (!secret) {
    if (secret.error().Is(platform::ErrCredentialNotFound)) return base::Fail(ErrCodexCredentialNotFound);
    return base::Fail(secret.error());
  }
  VELMAR_ASSIGN_OR_RETURN(base::Json j, ParseQuietJson("stored openai codex credential", *secret));
  Credential c;
  // Field errors name the key and the kind of value, never the value.
  VELMAR_TRY(base::FromJson(j, c));
  if (c.AccessToken.empty() || c.RefreshToken.empty()) return base::Fail(ErrCodexCredentialNotFound);
  return c;
}

base::Status KeyringStore::Save(const base::Context& ctx, const Credential& credential) {
  Credential utc = credential;
  utc.ExpiresAt = credential.ExpiresAt.UTC();
  return keyring_->Set(ctx, platform::kCredentialService, platform::kCredentialUserOpenAICodex,
                       base::ToJsonText(utc));
}

}  // namespace velmar::openaicodex
