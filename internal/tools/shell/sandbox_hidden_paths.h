// What a command in "default" mode never sees: places that hold the user's or this program's
// secrets, which no agent's task needs and which the read-only view of the disk would otherwise
// show (shell_sandbox.h hides each one that exists: a folder behind an empty tmpfs, a file behind an
// empty one).
//
//   the program's own   the settings folder, the state folder, and files that may lie elsewhere:
//                       the credential fallback file and the databases with their journals
//   each home folder    (HOME and the user database's, when they differ) its credential stores:
//                       kHomeCredentialStores
//   the session's       /run/user/<uid> and XDG_RUNTIME_DIR: the session bus (the Secret Service
//   runtime folder      answers on it) and the keyring's sockets
//
// Thread-safety: pure functions of the given environment.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/env.h"

namespace velmar::tools::shell {

// The home folder's entries that hold credentials of other services, relative to the home folder.
inline constexpr std::array<std::string_view, 13> kHomeCredentialStores = {
    ".ssh",   ".gnupg",         ".aws",       ".azure",  ".config/gcloud", ".kube",
    ".docker", ".netrc",        ".git-credentials", ".config/gh", ".npmrc", ".pypirc",
    ".local/share/keyrings",
};

// This program's own secret-holding places (any part may be empty: nothing to hide).
struct ProgramPrivatePaths {
  std::string SettingsFolder;
  std::string StateFolder;
  std::vector<std::string> Files;

  // The places of a program whose settings file is config_path (the credential fallback file lies
  // beside it), whose state folder is state_folder and whose database is database (with its
  // "-wal", "-shm" and "-journal" companions).
  static ProgramPrivatePaths For(const std::string& config_path, const std::string& state_folder,
                                 const std::string& database);
};

// Every place to hide, as named (not resolved, possibly missing), in the order listed above.
std::vector<std::string> sandboxHiddenPaths(const ProgramPrivatePaths& program,
                                            const config::Env& env = config::OsEnv());

}  // namespace velmar::tools::shell
