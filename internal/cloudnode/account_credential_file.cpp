/*
 * Stores the cloud account in two places and puts it together again on load. save sends the token
 * pair to the credential store and then has writeFile put the rest in the JSON file; load reads
 * the file, fetches the pair when the file says it is stored, and checks the result before handing
 * it out. A file that still carries tokens is passed from load to save, so the next load takes the
 * store path. remove undoes both halves. The halves are tied together only by tokensStored and the
 * fixed service and account names.
 */
#include "internal/cloudnode/account_credential_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/server_url.h"
#include "internal/platform/atomic_file.h"

namespace velmar::cloudnode {

const base::Error ErrInvalidAccountCredential =
    base::Error::Sentinel("账号凭据内容无效", base::ErrorKind::kFailedPrecondition);

namespace {

constexpr int kAccountVersion = 1;

// The file's form. The two tokens are only ever read (the older form); tokensStored is written.
struct AccountRecord {
  // Zero when the file has no version, so such a file fails the version check in load.
  int Version = 0;
  std::string ServerURL;
  base::JsonValue User;
  base::JsonValue Profile;
  // Kept as text so that load can tell a missing time, which it accepts, from one that does not
  // parse, which it refuses.
  std::string UpdatedAt;
  bool TokensStored = false;
  std::string AccessToken;
  std::string RefreshToken;
};

constexpr auto JsonFields(std::type_identity<AccountRecord>) {
  using base::JsonField;
  using enum base::Omit;
  using R = AccountRecord;
  // kEmpty leaves an empty token out of the output, and writeFile sets neither token, so the
  // rewritten file has no token member at all.
  return std::tuple{JsonField("version", &R::Version),          JsonField("serverUrl", &R::ServerURL),
                    JsonField("user", &R::User),                JsonField("profile", &R::Profile),
                    JsonField("updatedAt", &R::UpdatedAt),      JsonField("tokensStored", &R::TokensStored),
                    JsonField("accessToken", &R::AccessToken, kEmpty),
                    JsonField("refreshToken", &R::RefreshToken, kEmpty)};
}

// The credential store entry.
struct StoredTokens {
  std::string AccessToken;
  std::string RefreshToken;
};

constexpr auto JsonFields(std::type_identity<StoredTokens>) {
  using base::JsonField;
  return std::tuple{JsonField("accessToken", &StoredTokens::AccessToken),
                    JsonField("refreshToken", &StoredTokens::RefreshToken)};
}

}  // namespace

AccountCredentialFile::AccountCredentialFile(std::string path, std::shared_ptr<platform::CredentialStore> secrets)
    : path_(std::move(path)), secrets_(std::move(secrets)) {}

base::Result<AccountCredential> AccountCredentialFile::load(const base::Context& ctx) const {
  VELMAR_ASSIGN_OR_RETURN(std::optional<std::string> text, platform::ReadFileIfExists(path_));
  // The error reads like a failed open but still matches ErrCredentialFileNotFound, which callers
  // test to tell a signed-out account from a broken one.
  if (!text) {
    return base::Fail(base::Error::WrapWithText(base::OSError("open", path_, ENOENT).Text(), ErrCredentialFileNotFound));
  }
  auto json = base::ParseJson(*text);
  AccountRecord record;
  if (!json || !json->is_object() || !base::FromJson(*json, record) || record.Version != kAccountVersion) {
    return base::Fail(ErrInvalidAccountCredential);
  }

  AccountCredential credential{.Version = record.Version,
                               .ServerURL = record.ServerURL,
                               .AccessToken = record.AccessToken,
                               .RefreshToken = record.RefreshToken,
                               .User = record.User,
                               .Profile = record.Profile};
  // One clear token is enough to make the file the source. With accessToken "" and refreshToken
  // "r" the store is not asked, even if tokensStored is set, and the empty access token fails the
  // check below.
  const bool clear_tokens = !record.AccessToken.empty() || !record.RefreshToken.empty();
  if (record.TokensStored && !clear_tokens) {
    auto entry = secrets_->Get(ctx, platform::kCredentialService, platform::kCredentialUserCloudAccount);
    // A missing entry is let through on purpose: tokens stays empty and the check below reports an
    // invalid credential. Other store failures keep their own error, so a locked or failing store
    // is not taken for a bad file.
    if (!entry && !base::Is(entry.error(), platform::ErrCredentialNotFound)) return base::Fail(entry.error());
    StoredTokens tokens;
    if (entry) {
      auto parsed = base::ParseJson(*entry);
      if (!parsed || !base::FromJson(*parsed, tokens)) return base::Fail(ErrInvalidAccountCredential);
    }
    credential.AccessToken = std::move(tokens.AccessToken);
    credential.RefreshToken = std::move(tokens.RefreshToken);
  }
  // Covers both sources, the file and the store, so a credential with half a token pair does not
  // leave load.
  if (credential.AccessToken.empty() || credential.RefreshToken.empty()) return base::Fail(ErrInvalidAccountCredential);
  if (!record.UpdatedAt.empty()) {
    auto updated = base::Time::ParseRFC3339(record.UpdatedAt);
    if (!updated) return base::Fail(ErrInvalidAccountCredential);
    credential.UpdatedAt = *updated;
  }
  // Runs before the migration, so a file with an unusable URL is left untouched and a migrated one
  // is written with the normalised URL.
  VELMAR_ASSIGN_OR_RETURN(credential.ServerURL, normalizeServerURL(credential.ServerURL));

  // Moving clear tokens out of the file; the values read serve this load whatever happens.
  if (clear_tokens) (void)save(ctx, credential);
  return credential;
}

base::Status AccountCredentialFile::save(const base::Context& ctx, const AccountCredential& credential) const {
  const StoredTokens tokens{.AccessToken = credential.AccessToken, .RefreshToken = credential.RefreshToken};
  // If this fails the file is not written, so it does not claim tokens that the store lacks.
  VELMAR_TRY(secrets_->Set(ctx, platform::kCredentialService, platform::kCredentialUserCloudAccount,
                           base::EncodeJson(base::ToJson(tokens))));
  return writeFile(credential);
}

base::Status AccountCredentialFile::writeFile(const AccountCredential& credential) const {
  // The tokens are left at their empty defaults here; callers must have stored them first, since
  // TokensStored is set without a check.
  const AccountRecord record{.Version = credential.Version,
                             .ServerURL = credential.ServerURL,
                             .User = credential.User,
                             .Profile = credential.Profile,
                             .UpdatedAt = credential.UpdatedAt.UTC().FormatRFC3339Nano(),
                             .TokensStored = true};
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  // A bare file name has an empty parent path and needs no folder.
  if (!folder.empty()) VELMAR_TRY(platform::MakeDirectories(folder, 0700));
  return platform::WriteFileAtomic(path_, base::EncodeJsonIndented(base::ToJson(record)) + "\n", {.mode = 0600});
}

base::Status AccountCredentialFile::remove(const base::Context& ctx) const {
  std::error_code ec;
  // std::filesystem::remove returns false without an error when the file is already gone, so only
  // a real failure stops here, and then the store entry is kept along with the file.
  if (!std::filesystem::remove(path_, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    return base::Fail(base::OSError("remove", path_, ec.value()));
  }
  return secrets_->Delete(ctx, platform::kCredentialService, platform::kCredentialUserCloudAccount);
}

}  // namespace velmar::cloudnode
