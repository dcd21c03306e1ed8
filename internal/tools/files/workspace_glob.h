// Glob patterns of the search tools, turned into regular expressions over "/"-separated relative
// paths.
//
// "**" matches any characters, "/" included; "*" any characters but "/"; "?" one character but
// "/"; every other character, brackets and braces included, stands for itself. The whole path must
// match, so "**/*.md" needs at least one folder ("docs/intro.md", not "intro.md") and "*.md"
// matches only at the top.
//
// Thread-safety: pure functions; a compiled expression may be used from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace velmar::tools::files {

// The expression text of glob, without anchors.
std::string globToRegex(std::string_view glob);

// "^" + globToRegex(glob) + "$", compiled; the compiler's message when it fails (invalid UTF-8,
// an expression too large).
base::Result<std::shared_ptr<const re2::RE2>> compileWorkspaceGlob(std::string_view glob);

// A compiled grep or glob expression; the compiler's message when it fails. Logs nothing.
base::Result<std::shared_ptr<const re2::RE2>> compileSearchExpression(std::string_view expression);

}  // namespace velmar::tools::files
