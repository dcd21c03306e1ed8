// URL helpers for request targets: percent-decoding, path cleaning and query parsing.
//
// These follow the rules browsers and Go-style servers apply, so that routing and redirects behave
// the way the web UI and the API clients expect: a path is decoded without turning "+" into a space,
// a query is decoded with it; a cleaned path keeps its trailing slash.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"

namespace velmar::httpserver {

// Decodes %XX escapes; "+" stays. Fails with `invalid URL escape "%zz"` on a malformed escape.
base::Result<std::string> PathUnescape(std::string_view text);

// Decodes %XX escapes and turns "+" into a space (form and query encoding).
base::Result<std::string> QueryUnescape(std::string_view text);

// The lexical clean form of a rooted path: repeated slashes collapsed, "." removed, ".." removing the
// element before it (never above the root). A trailing slash is kept, "" becomes "/", and a path
// without a leading slash gets one.
std::string CleanPath(std::string_view path);

// Query parameters in their order of appearance, names and values decoded. Pairs that cannot be
// decoded, or that contain ';', are left out; "a" alone gives ("a", "").
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw_query);

}  // namespace velmar::httpserver
