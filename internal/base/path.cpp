/*
 * Cleans and joins paths as text, without asking the file system; JoinPath only concatenates and
 * leaves the tidying to CleanPath.
 */
#include "internal/base/path.h"

#include <vector>

namespace velmar::base {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  size_t pos = 0;
  // For "a/" the last round starts at pos == size and sees an empty element, which is skipped; pos
  // then passes size and ends the loop.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(pos, end - pos);
    pos = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A kept ".." cannot be cancelled: "a/../.." drops "a", then keeps the second "..".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out.append(kept[i]);
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined.append(element);
  }
  // Without this test CleanPath would turn an empty join into ".".
  return joined.empty() ? "" : CleanPath(joined);
}

}  // namespace velmar::base
