#include "internal/api/static_files.h"

#include <string>

#include "internal/api/content_encoding.h"
#include "internal/api/content_type.h"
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

// Serves a file known to exist, sending ".../index.html" requests to their folder first, and its
// compressed copy instead where the request accepts one (see the header).
void serveFile(std::string_view name, std::string_view content, httpserver::Request& r,
               httpserver::ResponseWriter& w, const resources::EmbeddedFS* encodings) {
  if (r.Path().ends_with("/index.html")) {
    std::string location = "./";
    if (!r.RawQuery().empty()) location += "?" + r.RawQuery();
    w.Headers().Set("Location", location);
    w.WriteHeader(301);
    return;
  }
  const std::string br = std::string(name) + ".br", gz = std::string(name) + ".gz";
  if (encodings == nullptr || (!encodings->ReadFile(br) && !encodings->ReadFile(gz))) {
    serveContent(r, w, name, content);
    return;
  }
  httpserver::Header& h = w.Headers();
  h.Add("Vary", "Accept-Encoding");
  // A range names bytes of the file as it is.
  const AcceptedEncodings accepted =
      r.Headers().Has("Range") ? AcceptedEncodings{} : acceptedContentEncodings(r.Headers().Get("Accept-Encoding"));
  std::string_view coding;
  base::Result<std::string_view> copy = base::Fail(resources::kErrNotExist);
  if (accepted.Brotli && (copy = encodings->ReadFile(br))) {
    coding = "br";
  } else if (accepted.Gzip && (copy = encodings->ReadFile(gz))) {
    coding = "gzip";
  } else {
    serveContent(r, w, name, content);
    return;
  }
  if (!h.Has("Content-Type")) h.Set("Content-Type", contentTypeFor(name, content));
  h.Set("Content-Encoding", std::string(coding));
  serveContent(r, w, name, *copy);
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

void serveStaticTree(const resources::EmbeddedFS& files, httpserver::Request& r, httpserver::ResponseWriter& w,
                     const resources::EmbeddedFS* encodings) {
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
    serveFile(name, *content, r, w, encodings);
  } else if (auto index = files.ReadFile(kIndex)) {
    serveFile(kIndex, *index, r, w, encodings);
  } else {
    httpserver::WriteNotFound(w);
  }
}

void serveStaticFile(const resources::EmbeddedFS& files, httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::string_view name = treeName(r);
  if (validTreePath(name)) {
    if (auto content = files.ReadFile(name)) {
      serveFile(name, *content, r, w, nullptr);
      return;
    }
  }
  httpserver::WriteNotFound(w);
}

}  // namespace velmar::api
