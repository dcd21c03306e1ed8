/*
 * Answers requests for the files of an embedded tree. Serve turns the request path into a tree
 * name, checks it and picks the file or the index; serveFile then sets the cache headers, picks
 * the plain bytes or a compressed copy, and passes them with the matching tag to serveContent. The
 * headers must be in place before that last call, which sends the answer. serveStaticFile shares
 * the name check and the redirect but skips the fallback, the cache headers and the copies.
 */
#include "internal/api/static_files.h"

#include <algorithm>
#include <string>

#include "internal/api/content_encoding.h"
#include "internal/api/content_type.h"
#include "internal/api/serve_content.h"

namespace velmar::api {
namespace {

constexpr std::string_view kIndex = "index.html";
constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";
constexpr std::string_view kRevalidate = "no-cache";
// The length of the content hash the build puts into a bundle's name.
constexpr size_t kAssetHashLength = 8;

// The tree name of a request path: one leading "/" off.
std::string_view treeName(const httpserver::Request& r) {
  std::string_view path = r.Path();
  if (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

// Sends ".../index.html" requests to their folder; true when it did.
bool redirectedIndex(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!r.Path().ends_with("/index.html")) return false;
  // The location is relative, so the client resolves it against the request path:
  // "/team/index.html?tab=2" leads to "/team/?tab=2".
  std::string location = "./";
  if (!r.RawQuery().empty()) location += "?" + r.RawQuery();
  w.Headers().Set("Location", location);
  w.WriteHeader(301);
  return true;
}

}  // namespace

bool validTreePath(std::string_view name) {
  if (name == ".") return true;
  if (name.empty()) return false;
  // The bound is "<=" so that a trailing slash yields one last, empty element: for "a/" the second
  // pass starts at 2, the size, and returns false.
  for (size_t start = 0; start <= name.size();) {
    const size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view element = name.substr(start, slash - start);
    if (element.empty() || element == "." || element == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool hashedAssetName(std::string_view name) {
  constexpr std::string_view kFolder = "assets/";
  if (!name.starts_with(kFolder)) return false;
  const std::string_view file = name.substr(kFolder.size());
  const size_t dot = file.rfind('.');
  if (file.find('/') != std::string_view::npos || dot == std::string_view::npos) return false;
  const std::string_view stem = file.substr(0, dot);
  // The dash is looked up at a fixed distance from the end because the hash may hold dashes
  // itself: "index-bRIPM-_T" has 14 characters, so index 5 is tested. The size check comes first,
  // or the subtraction would wrap below zero.
  if (stem.size() < kAssetHashLength + 2 || stem[stem.size() - kAssetHashLength - 1] != '-') return false;
  return std::ranges::all_of(stem.substr(stem.size() - kAssetHashLength), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

StaticSite::StaticSite(const resources::EmbeddedFS& files, const resources::EmbeddedFS* encodings)
    : files_(files), encodings_(encodings), file_tags_(files) {
  if (encodings_ != nullptr) encoding_tags_.emplace(*encodings_);
}

void StaticSite::Serve(httpserver::Request& r, httpserver::ResponseWriter& w) const {
  // A bare prefix test: "/apis/x" gets the 404 as well.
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
  if (auto content = files_.ReadFile(name)) {
    serveFile(name, *content, r, w);
  } else if (auto index = files_.ReadFile(kIndex)) {
    serveFile(kIndex, *index, r, w);
  } else {
    httpserver::WriteNotFound(w);
  }
}

// Serves a file known to exist, or its compressed copy where the request accepts one.
void StaticSite::serveFile(std::string_view name, std::string_view content, httpserver::Request& r,
                           httpserver::ResponseWriter& w) const {
  // Looks at the request path, not at name, so "/team/index.html" is redirected even when only the
  // fallback index was found.
  if (redirectedIndex(r, w)) return;
  httpserver::Header& h = w.Headers();
  h.Set("Cache-Control", std::string(hashedAssetName(name) ? kImmutable : kRevalidate));
  const std::string br = std::string(name) + ".br", gz = std::string(name) + ".gz";
  const base::Result<std::string_view> br_copy =
      encodings_ ? encodings_->ReadFile(br) : base::Fail(resources::kErrNotExist);
  const base::Result<std::string_view> gz_copy =
      encodings_ ? encodings_->ReadFile(gz) : base::Fail(resources::kErrNotExist);
  if (!br_copy && !gz_copy) {
    serveContent(r, w, name, content, file_tags_.Of(name));
    return;
  }
  h.Add("Vary", "Accept-Encoding");
  // A range names bytes of the file as it is.
  const AcceptedEncodings accepted = r.Headers().Has("Range")
                                         ? AcceptedEncodings{}
                                         : acceptedContentEncodings(r.Headers().Get("Accept-Encoding"));
  const bool brotli = accepted.Brotli && br_copy, gzip = !brotli && accepted.Gzip && gz_copy;
  if (!brotli && !gzip) {
    serveContent(r, w, name, content, file_tags_.Of(name));
    return;
  }
  // Worked out from the plain bytes, since contentTypeFor may look at the content and serveContent
  // below gets the compressed bytes.
  if (!h.Has("Content-Type")) h.Set("Content-Type", contentTypeFor(name, content));
  h.Set("Content-Encoding", brotli ? "br" : "gzip");
  // A copy can only come from a non-null encodings_, and then the constructor has filled
  // encoding_tags_, so the optional holds a value here.
  serveContent(r, w, name, brotli ? *br_copy : *gz_copy, encoding_tags_->Of(brotli ? br : gz));
}

void serveStaticFile(const resources::EmbeddedFS& files, httpserver::Request& r,
                     httpserver::ResponseWriter& w) {
  const std::string_view name = treeName(r);
  // An empty name, from "/", fails here and gets the 404; only Serve maps it to the index.
  if (validTreePath(name)) {
    if (auto content = files.ReadFile(name)) {
      if (!redirectedIndex(r, w)) serveContent(r, w, name, *content);
      return;
    }
  }
  httpserver::WriteNotFound(w);
}

}  // namespace velmar::api
