/*
 * Looks an origin up in the fixed list by exact, case-sensitive comparison.
 */
#include "internal/platform/shell_origins.h"

#include <algorithm>

namespace velmar::platform {

bool IsShellPageOrigin(std::string_view origin) {
  return std::ranges::find(kShellPageOrigins, origin) != kShellPageOrigins.end();
}

}  // namespace velmar::platform
