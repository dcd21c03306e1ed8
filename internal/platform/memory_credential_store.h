// MemoryCredentialStore: a credential store that keeps its entries in this process's memory and
// forgets them when it is destroyed. For tests of the code that keeps secrets, and for a program
// run that must not leave secrets anywhere.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "internal/platform/credential_store.h"

namespace velmar::platform {

class MemoryCredentialStore final : public CredentialStore {
 public:
  base::Result<std::string> Get(const base::Context& ctx, std::string_view service,
                                std::string_view user) override;
  base::Status Set(const base::Context& ctx, std::string_view service, std::string_view user,
                   std::string_view secret) override;
  base::Status Delete(const base::Context& ctx, std::string_view service, std::string_view user) override;

  // Every entry, keyed by (service, user): what a test inspects.
  std::map<std::pair<std::string, std::string>, std::string> Entries() const;

 private:
  mutable std::mutex mu_;  // guards entries_
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace velmar::platform
