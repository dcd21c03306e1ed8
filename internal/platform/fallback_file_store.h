// FallbackFileStore: the credential store of a machine where no Secret Service answers (a server
// without a desktop session). The secrets are kept in one JSON file, "credentials.json" beside the
// settings file, readable by its owner only (mode 0600), and replaced whole on every change by an
// atomic write (atomic_file.h). The file's form:
//
//   {"version":1,"credentials":{"velmar-go":{"openai-codex":"...","model":"..."}}}
//
// Every call reads the file afresh, so two stores on the same file (or two processes) see each
// other's writes; a change is a read-modify-write under this store's lock. A file with looser
// permissions is narrowed to 0600 on the next write. A file that is not of this form makes every
// call fail with an error that names the file but repeats nothing of its content. A missing file
// holds no entries, and a store that was never written to creates nothing.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "internal/platform/credential_store.h"

namespace velmar::platform {

// The file name of the fallback store, beside the settings file.
inline constexpr std::string_view kFallbackCredentialFileName = "credentials.json";

class FallbackFileStore final : public CredentialStore {
 public:
  // path: the JSON file; its folder is created (mode 0700) at the first write when missing.
  explicit FallbackFileStore(std::string path);

  base::Result<std::string> Get(const base::Context& ctx, std::string_view service,
                                std::string_view user) override;
  base::Status Set(const base::Context& ctx, std::string_view service, std::string_view user,
                   std::string_view secret) override;
  base::Status Delete(const base::Context& ctx, std::string_view service, std::string_view user) override;

  // Every entry of the file, keyed by (service, user); a missing file gives none.
  using Entries = std::map<std::pair<std::string, std::string>, std::string>;
  base::Result<Entries> List(const base::Context& ctx);

  const std::string& path() const { return path_; }

 private:
  base::Result<Entries> ReadLocked() const;
  base::Status WriteLocked(const Entries& entries) const;

  const std::string path_;
  std::mutex mu_;  // serialises this store's read-modify-write cycles of the file
};

}  // namespace velmar::platform
