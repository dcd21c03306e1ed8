/*
 * Takes the name off each "NAME=value" entry and compares names under a case rule; both list
 * functions rest on these two steps and return new lists.
 */
#include "internal/platform/environment_list.h"

#include <algorithm>
#include <utility>

#include "internal/base/text.h"

namespace velmar::platform {

std::string_view EnvEntryName(std::string_view entry) {
  // For "=C:=C:\x" the search starts at 1 and gives "=C:". Without a match, npos makes substr
  // return the whole entry.
  const size_t equals = entry.find('=', entry.starts_with('=') ? 1 : 0);
  return entry.substr(0, equals);
}

bool SameEnvName(std::string_view a, std::string_view b, EnvNameCase names) {
  if (names == EnvNameCase::kExact) return a == b;
  return a.size() == b.size() && base::ToLowerASCII(a) == base::ToLowerASCII(b);
}

std::vector<std::string> LastOfEachName(const std::vector<std::string>& entries, EnvNameCase names) {
  std::vector<std::string> kept;  // backwards, then turned round
  // Going backwards, the first entry met for a name is its last: A=1, B=2, A=3 keeps A=3, B=2,
  // then is reversed.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string_view name = EnvEntryName(*it);
    const bool seen = std::ranges::any_of(
        kept, [&](const std::string& later) { return SameEnvName(EnvEntryName(later), name, names); });
    if (!seen) kept.push_back(*it);
  }
  std::ranges::reverse(kept);
  return kept;
}

std::vector<std::string> WithSystemRoot(std::vector<std::string> env, std::string_view own_system_root) {
  const bool has = std::ranges::any_of(env, [](const std::string& entry) {
    // A bare "SYSTEMROOT" without "=" sets no value, so it does not count.
    return entry.find('=') != std::string::npos &&
           SameEnvName(EnvEntryName(entry), "SYSTEMROOT", EnvNameCase::kIgnoreCase);
  });
  if (!has) env.push_back("SYSTEMROOT=" + std::string(own_system_root));
  return env;
}

}  // namespace velmar::platform
