#include "internal/api/static_files.h"

#include <string>

#include "internal/api/serve_content.h"

namespace velmar::api {
namespace {

constexpr std::string_view kIndex = "index.html";

// The tree name of a request path: one leading "/" off.
std::string_view treeName(const httpserver::Request& r) {
  std::string_view path = r.Path();
  if (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

// Serves a file known to exist, sending ".../index.html" requests to their folder first.
void serveFile(std::string_view name, std::string_view content, httpserver::Request& r,
               httpserver::ResponseWriter& w) {
  if (r.Path().ends_with("/index.html")) {
    std::string location = "./";
    if (!r.RawQuery().empty()) location += "?" + r.RawQuery();
    w.Headers().Set("Location", location);
    w.WriteHeader(301);
    return;
  }
  serveContent(r, w, name, content);
}

}  // namespace

bool validTreePath(std::string_view name) {
  if (name == ".") return true;
  if (name.empty()) return false;
  for (size_t start = 0; start <= name.size();) {
    const size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view element = name.substr(start, slash - start);
    if (element.empty() || element == "." || element == "..") return false;
    start = slash + 1;
  }
  return true;
}

void serveStaticTree(const resources::EmbeddedFS& files, httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (r.Path().starts_with("/api") || r.Path().starts_with("/v1")) {
    httpserver::WriteNotFound(w);
    return;
  }
  std::string_view name = treeName(r);
  if (name.empty()) name = kIndex;
  if (!validTreePath(name)) {
    httpserver::WriteNotFound(w);
    return;
  }
  if (auto content = files.ReadFile(name)) {
    serveFile(name, *content, r, w);
  } else if (auto index = files.ReadFile(kIndex)) {
    serveFile(kIndex, *index, r, w);
  } else {
    httpserver::WriteNotFound(w);
  }
}

void serveStaticFile(const resources::EmbeddedFS& files, httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::string_view name = treeName(r);
  if (validTreePath(name)) {
    if (auto content = files.ReadFile(name)) {
      serveFile(name, *content, r, w);
      return;
    }
  }
  httpserver::WriteNotFound(w);
}

}  // namespace velmar::api
