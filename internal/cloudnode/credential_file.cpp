/*
 * Splits a node credential between the OS credential store and a JSON file, and joins the two
 * again on load. A load decodes the file into a record, takes the secret from it or else from the
 * store, and checks the result before returning it. Saving and the migration inside a load follow
 * the same order: the secret goes to the store first, then writeFile replaces the file.
 */
#include "internal/cloudnode/credential_file.h"

#include <cerrno>
#include <filesystem>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/server_url.h"
#include "internal/cloudnode/tokens.h"
#include "internal/platform/atomic_file.h"

namespace velmar::cloudnode {

namespace {

// Compared for equality, so a file of a later version is refused just as an earlier one is.
constexpr int kCredentialVersion = 1;

// The file's form. nodeSecret is only ever read (the older form); nodeSecretStored is written.
struct CredentialRecord {
  int Version = 0;
  std::string ServerURL;
  std::string NodeSecret;
  // Not consulted on load: an empty NodeSecret alone decides that the store is asked.
  bool NodeSecretStored = false;
  CompanyReference Company;
  NodeReference Node;
  std::string CreatedAt;
};

constexpr auto JsonFields(std::type_identity<CredentialRecord>) {
  using base::JsonField;
  using enum base::Omit;
  // kEmpty drops the nodeSecret key when the string is empty, as it is in every record that
  // writeFile builds.
  return std::tuple{JsonField("version", &CredentialRecord::Version),
                    JsonField("serverUrl", &CredentialRecord::ServerURL),
                    JsonField("nodeSecret", &CredentialRecord::NodeSecret, kEmpty),
                    JsonField("nodeSecretStored", &CredentialRecord::NodeSecretStored),
                    JsonField("company", &CredentialRecord::Company),
                    JsonField("node", &CredentialRecord::Node),
                    JsonField("createdAt", &CredentialRecord::CreatedAt)};
}

// Built once at first use; C++ makes that initialisation safe when several loads reach it
// together.
const base::Error& invalidCredential() {
  static const base::Error err = base::Error::New("节点凭据内容无效");
  return err;
}

}  // namespace

CredentialFile::CredentialFile(std::string path, std::shared_ptr<platform::CredentialStore> secrets)
    : path_(std::move(path)), secrets_(std::move(secrets)) {}

base::Result<StoredCredential> CredentialFile::loadCredential(const base::Context& ctx) const {
  VELMAR_ASSIGN_OR_RETURN(std::optional<std::string> text, platform::ReadFileIfExists(path_));
  if (!text) return base::Fail(base::Error::WrapWithText(base::OSError("open", path_, ENOENT).Text(), ErrCredentialFileNotFound));
  VELMAR_ASSIGN_OR_RETURN(base::Json json, base::ParseJson(*text));
  CredentialRecord record;
  VELMAR_TRY(base::FromJson(json, record));

  StoredCredential credential{.Version = record.Version,
                              .ServerURL = record.ServerURL,
                              .Company = record.Company,
                              .Node = record.Node};
  // A secret in the file wins over the store, which is then not read at all.
  if (!record.NodeSecret.empty()) {
    credential.NodeSecret = record.NodeSecret;
  } else {
    auto secret = secrets_->Get(ctx, platform::kCredentialService, platform::kCredentialUserCloudNode);
    // A missing entry passes on with an empty secret and fails the token check below. Other store
    // failures return as they are, so they are not mistaken for an invalid credential.
    if (!secret && !base::Is(secret.error(), platform::ErrCredentialNotFound)) return base::Fail(secret.error());
    if (secret) credential.NodeSecret = std::move(*secret);
  }
  if (!record.CreatedAt.empty()) {
    VELMAR_ASSIGN_OR_RETURN(credential.CreatedAt, base::Time::ParseRFC3339(record.CreatedAt));
  }

  // These checks come before the migration, so a malformed secret from the file cannot replace the
  // one in the store.
  if (credential.Version != kCredentialVersion || !validToken(credential.NodeSecret, kNodeSecretPrefix)) {
    return base::Fail(invalidCredential());
  }
  // Only a check: the normalised form is dropped and the credential keeps the file's spelling, so
  // code comparing servers must normalise again.
  VELMAR_TRY(normalizeServerURL(credential.ServerURL));

  // Tests the record, because credential.NodeSecret is filled by now whichever place it came from.
  if (!record.NodeSecret.empty()) {
    // Moving a clear secret out of the file; the value read serves this load whatever happens.
    // Both steps write the same content however often they run, so concurrent loads agree.
    if (secrets_->Set(ctx, platform::kCredentialService, platform::kCredentialUserCloudNode, credential.NodeSecret)) {
      (void)writeFile(credential);
    }
  }
  return credential;
}

base::Status CredentialFile::saveCredential(const base::Context& ctx, const StoredCredential& credential) const {
  // The store goes first: if it fails, the file is untouched and does not claim a secret that was
  // never stored.
  VELMAR_TRY(secrets_->Set(ctx, platform::kCredentialService, platform::kCredentialUserCloudNode, credential.NodeSecret));
  return writeFile(credential);
}

base::Status CredentialFile::writeFile(const StoredCredential& credential) const {
  // NodeSecret is left out here, which keeps the secret off the disk even though the credential
  // passed in holds it.
  const CredentialRecord record{.Version = credential.Version,
                                .ServerURL = credential.ServerURL,
                                .NodeSecretStored = true,
                                .Company = credential.Company,
                                .Node = credential.Node,
                                .CreatedAt = credential.CreatedAt.UTC().FormatRFC3339Nano()};
  // A bare name such as "cloud-node.json" has an empty parent path, so there is no folder to
  // create.
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  if (!folder.empty()) VELMAR_TRY(platform::MakeDirectories(folder, 0700));
  return platform::WriteFileAtomic(path_, base::EncodeJsonIndented(base::ToJson(record)) + "\n", {.mode = 0600});
}

}  // namespace velmar::cloudnode
