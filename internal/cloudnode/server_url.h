// The cloud server address as the node uses it: "https://host[:port]", or "http://" for a
// loopback host only (a developer's or a test's local stand-in), with no path, so that API paths are
// appended by plain concatenation.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::cloudnode {

// The normalised server URL: blanks around and every trailing "/" removed; a host, no user
// information, query or fragment, a path of at most "/"; scheme "https", or "http" with
// "localhost" (any case) or a loopback address. The host keeps its letter case and port as
// written. Anything else fails with ErrInvalidServerURL (errors.h).
base::Result<std::string> normalizeServerURL(std::string_view text);

}  // namespace velmar::cloudnode
