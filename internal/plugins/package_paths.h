// The path and ID rules of plugin packages: what an archive entry may be named, what a path inside
// a package may be, and what a plugin ID may be. Every refusal is an error whose text is the
// message shown to the user.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::plugins {

// An archive entry's name, trimmed, without one leading "./", with repeated and final "/"
// removed. Refused ("插件包包含越界路径"): empty, absolute, holding "\" or NUL, or with a part "."
// or "..".
base::Result<std::string> safeZipEntryPath(std::string_view name);

// A path relative to the package root, trimmed, without one leading "./", cleaned by slash rules.
// Refused ("插件包包含越界路径"): empty, ".", "..", climbing out, absolute, or holding "\".
base::Result<std::string> cleanPackagePath(std::string_view path);

// The trimmed ID when it is one of lower-case ASCII letters, digits, "-" and "_" ("插件 ID 无效"
// for an empty one, ".", ".." or one with a slash; else "插件 ID 只能包含小写字母、数字、横线和下划线").
base::Result<std::string> validPluginID(std::string_view id);

}  // namespace velmar::plugins
