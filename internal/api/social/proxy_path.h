// Which local "/api/social" paths reach the cloud, and where: a fixed table of method-and-path
// pairs and segment forms. Nothing outside it is forwarded.
//
// A local path is the decoded request path with "/api/social" removed ("/friends/abc").
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::social {

// The segments of a local path with its leading and trailing "/" removed, split at "/"; nothing
// when a segment is empty, "." or "..", or holds "%", "?" or "#" (a decoded "%2F" splits a
// segment in two).
std::optional<std::vector<std::string>> splitSocialPath(std::string_view local_path);

// The cloud path (without query) that a method and local path forward to, or nothing. The exact
// pairs match the whole local path only (no trailing "/"); the segment forms put each segment in
// escaped as one path segment (httpclient::PathSegmentEscape).
std::optional<std::string> socialProxyPath(std::string_view method, std::string_view local_path);

}  // namespace velmar::social
