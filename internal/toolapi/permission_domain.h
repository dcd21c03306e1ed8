// Network domains in permission resources: what a user may grant and what a grant reaches.
//
// A domain resource is an exact domain ("example.com"), "*." followed by a domain (every subdomain
// of it, at any depth, but not the domain itself), or "*" (any domain).
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::toolapi {

// Whether the grant pattern reaches the requested domain; both are trimmed and compared without
// letter case. A requested "*.a.example.com" is reached by "*.example.com"; "*" reaches any
// non-empty domain.
bool domainPermissionMatches(std::string_view pattern, std::string_view domain);

// The domain trimmed and in lower case, the "*." prefix kept; "*" stays "*". Fails with
// "网络授权域名无效" for an empty domain, one with a slash, colon, at sign, blank or backslash (so
// ports, user names, paths, URLs and IPv6 addresses), one that begins or ends with "." or has an
// empty label.
base::Result<std::string> normalizePermissionDomain(std::string_view text);

}  // namespace velmar::toolapi
