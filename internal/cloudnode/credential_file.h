// The node credential: the node secret in the OS credential store (service "velmar-go", account
// "cloud-node"), everything else in the credential file "cloud-node.json" (two-space indented JSON,
// mode 0600 in a 0700 folder, written atomically), which says only that the secret is stored.
//
// An older file holding the secret in clear text ("nodeSecret") is read as valid and migrated on
// the way: the secret goes to the store and the file is rewritten without it. A failed migration
// leaves the file as it was and is tried again at the next load.
//
// Errors of loadCredential: ErrCredentialFileNotFound (not bound); the file's read or decode
// error; a credential store failure other than a missing entry; ErrInvalidServerURL for a server
// URL that does not normalise; "节点凭据内容无效" for another version or no valid secret (a file
// that says the secret is stored while the store has none included).
// Thread-safety: the functions keep no state; two savers race as two renames do.
#pragma once

#include <memory>
#include <string>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/cloudnode/status.h"
#include "internal/platform/credential_store.h"

namespace velmar::cloudnode {

struct StoredCredential {
  int Version = 1;
  std::string ServerURL;
  std::string NodeSecret;
  CompanyReference Company;
  NodeReference Node;
  base::Time CreatedAt;
};

class CredentialFile {
 public:
  CredentialFile(std::string path, std::shared_ptr<platform::CredentialStore> secrets);

  base::Result<StoredCredential> loadCredential(const base::Context& ctx) const;
  // The secret to the store (replacing any), then the file without it. A failure after the store
  // write leaves at most a secret without a file, which the next binding overwrites.
  base::Status saveCredential(const base::Context& ctx, const StoredCredential& credential) const;

 private:
  base::Status writeFile(const StoredCredential& credential) const;

  std::string path_;
  std::shared_ptr<platform::CredentialStore> secrets_;
};

}  // namespace velmar::cloudnode
