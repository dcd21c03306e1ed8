#include "internal/config/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "internal/base/text.h"

namespace velmar::config {
namespace {

std::optional<std::string> GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> PasswdHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    const int rc = getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

bool Blank(const std::optional<std::string>& text) { return !text || base::TrimSpace(*text).empty(); }

}  // namespace

const Env& OsEnv() {
  static const Env env{GetEnv, PasswdHome};
  return env;
}

std::optional<std::string> UserHomeDir(const Env& env) {
  if (auto home = env.LookupEnv("HOME"); !Blank(home)) return home;
  if (auto home = env.UserDatabaseHome(); !Blank(home)) return home;
  return std::nullopt;
}

}  // namespace velmar::config
