/*
 * Takes names and extensions out of "/"-separated paths by slicing string views, and filters a
 * walk of the embedded tree with them.
 */
#include "internal/resources/resource_files.h"

namespace velmar::resources {
namespace {

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The dot is sought in the last element alone, so "a.b/readme" has no extension, while ".md" is
// all extension.
std::string_view Extension(std::string_view path) {
  const std::string_view base = BaseName(path);
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

}  // namespace

std::vector<std::string> MarkdownFilesUnder(const EmbeddedFS& fs, std::string_view root) {
  std::vector<std::string> out;
  for (std::string& path : fs.WalkFiles(root)) {
    if (Extension(path) == ".md") out.push_back(std::move(path));
  }
  return out;
}

std::string FileStem(std::string_view path) {
  const std::string_view base = BaseName(path);
  const std::string_view ext = Extension(path);
  // Cutting by length drops the last extension alone: "a/x.tar.gz" gives "x.tar", and ".md" gives
  // an empty stem.
  return std::string(base.substr(0, base.size() - ext.size()));
}

}  // namespace velmar::resources
