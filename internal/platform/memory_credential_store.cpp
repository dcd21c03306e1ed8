#include "internal/platform/memory_credential_store.h"

namespace velmar::platform {

base::Result<std::string> MemoryCredentialStore::Get(const base::Context& ctx, std::string_view service,
                                                     std::string_view user) {
  VELMAR_TRY(CheckCredentialCall(ctx, service, user));
  std::lock_guard lock(mu_);
  auto it = entries_.find({std::string(service), std::string(user)});
  if (it == entries_.end()) return base::Fail(ErrCredentialNotFound);
  return it->second;
}

base::Status MemoryCredentialStore::Set(const base::Context& ctx, std::string_view service,
                                        std::string_view user, std::string_view secret) {
  VELMAR_TRY(CheckCredentialCall(ctx, service, user));
  VELMAR_TRY(CheckCredentialSecret(service, user, secret));
  std::lock_guard lock(mu_);
  entries_[{std::string(service), std::string(user)}] = std::string(secret);
  return base::Ok();
}

base::Status MemoryCredentialStore::Delete(const base::Context& ctx, std::string_view service,
                                           std::string_view user) {
  VELMAR_TRY(CheckCredentialCall(ctx, service, user));
  std::lock_guard lock(mu_);
  entries_.erase({std::string(service), std::string(user)});
  return base::Ok();
}

std::map<std::pair<std::string, std::string>, std::string> MemoryCredentialStore::Entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

}  // namespace velmar::platform
