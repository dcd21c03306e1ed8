/*
 * Rewrites a glob byte by byte as expression text and lets RE2 judge the result; both compile
 * functions share one set of options and one error path.
 */
#include "internal/tools/files/workspace_glob.h"

#include <re2/re2.h>

namespace velmar::tools::files {

std::string globToRegex(std::string_view glob) {
  constexpr std::string_view kEscaped = "$()+.[\\]^{|}";
  std::string out;
  for (size_t i = 0; i < glob.size(); ++i) {
    const char c = glob[i];
    // Tested before the single star, so "***" reads as "**" then "*" and gives ".*[^/]*".
    if (c == '*' && i + 1 < glob.size() && glob[i + 1] == '*') {
      out += ".*";
      ++i;
    } else if (c == '*') {
      out += "[^/]*";
    } else if (c == '?') {
      out += "[^/]";
    } else {
      // Bytes of a multi-byte UTF-8 character are never in kEscaped, so they pass through whole.
      if (kEscaped.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

base::Result<std::shared_ptr<const re2::RE2>> compileWorkspaceGlob(std::string_view glob) {
  return compileSearchExpression("^" + globToRegex(glob) + "$");
}

base::Result<std::shared_ptr<const re2::RE2>> compileSearchExpression(std::string_view expression) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_shared<const re2::RE2>(re2::StringPiece(expression.data(), expression.size()), options);
  if (!compiled->ok()) return base::Fail(compiled->error());
  return compiled;
}

}  // namespace velmar::tools::files
