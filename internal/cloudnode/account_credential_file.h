// The account credential on disk: the two tokens in the OS credential store (service "velmar-go",
// account "cloud-account", the JSON object {"accessToken", "refreshToken"}), everything else in
// "cloud-account.json" beside the node credential (two-space indented JSON, mode 0600 in a 0700
// folder, replaced atomically), which says only that the tokens are stored ("tokensStored").
//
// An older file holding the tokens in clear text is read as valid and migrated on the way: the
// tokens go to the store and the file is rewritten without them. A failed migration leaves the
// file as it was and is tried again at the next load. Nothing is cached: every load reads the file
// and the store again.
//
// Ordering: save writes the store entry before the file, remove deletes the file before the entry,
// so a reader that finds the file always finds its tokens.
//
// Errors of load: ErrCredentialFileNotFound (signed out); the file's read error; a credential
// store failure other than a missing entry; "账号凭据内容无效" for a file that does not decode, another
// version or a missing token; ErrInvalidServerURL for a server URL that does not normalise.
// Thread-safety: keeps no state; two savers race as two renames do.
#pragma once

#include <memory>
#include <string>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/cloudnode/account.h"
#include "internal/platform/credential_store.h"

namespace velmar::cloudnode {

// "账号凭据内容无效": a credential of the wrong form.
extern const base::Error ErrInvalidAccountCredential;

class AccountCredentialFile {
 public:
  AccountCredentialFile(std::string path, std::shared_ptr<platform::CredentialStore> secrets);

  const std::string& path() const { return path_; }
  base::Result<AccountCredential> load(const base::Context& ctx) const;
  base::Status save(const base::Context& ctx, const AccountCredential& credential) const;
  // The file, then the store entry; either already missing counts as removed.
  base::Status remove(const base::Context& ctx) const;

 private:
  base::Status writeFile(const AccountCredential& credential) const;

  std::string path_;
  std::shared_ptr<platform::CredentialStore> secrets_;
};

}  // namespace velmar::cloudnode
