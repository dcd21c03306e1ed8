// The credential store the program uses: the Secret Service when one answers, otherwise the
// fallback file beside the settings file.
//
// The choice is made once, at the first call that needs it (so a program that never touches a
// secret never talks to D-Bus), by probing the Secret Service (SecretServiceStore::Probe):
// - it answers and its default collection is open: secrets live there. Entries that an earlier
//   run left in the fallback file are moved in (each written, read back, then removed from the
//   file), and an entry the Secret Service lacks is still looked up in the file, so nothing kept
//   in either place is lost when a machine gains a desktop session;
// - otherwise: secrets live in the fallback file (mode 0600), and one warning is logged with the
//   file's path and the reason. The choice holds for the life of the store.
// A probe cut short by the caller's context decides nothing: that call fails with the context's
// error and the next call probes again.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "internal/logging/logger.h"
#include "internal/platform/credential_store.h"
#include "internal/platform/secret_service_store.h"

namespace velmar::platform {

struct DefaultCredentialStoreOptions {
  std::string fallback_path;  // the fallback file, normally kFallbackCredentialFileName beside config.yaml
  SecretServiceStore::Options secret_service;
  logging::Logger logger;  // where the one warning goes; the process-wide logger unless set
};

std::shared_ptr<CredentialStore> NewDefaultCredentialStore(DefaultCredentialStoreOptions options);

// The fallback file for a settings file at config_path: kFallbackCredentialFileName in its folder.
std::string FallbackCredentialPathFor(const std::string& config_path);

}  // namespace velmar::platform
