// The operating system's view that process settings are read from: environment variables and the
// user's home folder. Everything here goes through Env so that a test can replace one source (a
// failing home lookup, say) while keeping the others real.
//
// Thread-safety: OsEnv() is immutable and safe to use from any thread, but reading the environment
// races with setenv/unsetenv in another thread; settings are read once at start-up, before any
// other thread runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::config {

struct Env {
  // The value of an environment variable; nullopt when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> LookupEnv;
  // The home folder recorded for the current user in the user database (getpwuid); nullopt when
  // there is none.
  std::function<std::optional<std::string>()> UserDatabaseHome;
};

// The real process environment and user database.
const Env& OsEnv();

// The user's home folder: $HOME when it is not blank, else the user database's entry when that is
// not blank, else nullopt. The text is returned as found (not trimmed).
std::optional<std::string> UserHomeDir(const Env& env = OsEnv());

}  // namespace velmar::config
