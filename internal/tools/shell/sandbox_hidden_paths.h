// What a command in "default" mode never sees, and what of the home folder it sees all the same.
// The read-only view of the disk (shell_sandbox.h) hides each place listed here that exists: a
// folder behind an empty tmpfs, a file behind an empty one.
//
//   each home folder    (HOME and the user database's, when they differ) as a whole: it holds the
//                       credentials and histories of every program the user runs, and no list of
//                       them is ever complete; only its kHomeToolchainFolders are shown again
//   the program's own   the settings folder, the state folder, and files that may lie elsewhere:
//                       the credential fallback file and the databases with their journals (any of
//                       them can be moved out of the home folder by the settings file or the
//                       environment)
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

// The home folder's entries, relative to it, that a shell needs to find and run the user's own
// toolchains (compilers, interpreters and the tools installed with them). They hold programs and
// libraries, not credentials: shown read-only.
inline constexpr std::array<std::string_view, 10> kHomeToolchainFolders = {
    ".local/bin", ".local/lib", ".cargo/bin", ".rustup",  ".nvm",
    ".pyenv",     ".rbenv",     "go/bin",     ".bun/bin", ".deno/bin",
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

// The home folders as named (not resolved, possibly missing): HOME, then the user database's when
// it differs; blank ones left out.
std::vector<std::string> sandboxHomeFolders(const config::Env& env = config::OsEnv());

// Every place to hide, as named (not resolved, possibly missing), in the order listed above.
std::vector<std::string> sandboxHiddenPaths(const ProgramPrivatePaths& program,
                                            const config::Env& env = config::OsEnv());

}  // namespace velmar::tools::shell
