#include "internal/api/mobile/project_name.h"

#include <cctype>
#include <vector>

#include "internal/base/text.h"

namespace velmar::api::mobile {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the volume the path starts with: "C:" or "\\host\share"; 0 for none.
size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return 2;
  if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    size_t i = path.find_first_of("\\/", 2);
    if (i == std::string_view::npos) return path.size();
    i = path.find_first_of("\\/", i + 1);
    return i == std::string_view::npos ? path.size() : i;
  }
  return 0;
}

}  // namespace

// The lexical clean of the path leaves its elements; the project is the last one. A path that
// cleans to a root or to nothing has none.
std::string mobileProjectName(std::string_view folder) {
  std::string_view path = base::TrimSpace(folder);
  path.remove_prefix(volumeLength(path));
  const bool rooted = !path.empty() && isSeparator(path.front());
  std::vector<std::string_view> elements;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string_view element = path.substr(start, end - start);
    if (element == "..") {
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
      }
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
    start = end + 1;
  }
  if (elements.empty()) return std::string(kMobileCompanyProjectName);
  return std::string(elements.back());
}

}  // namespace velmar::api::mobile
