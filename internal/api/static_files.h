// The embedded web user interface as the API serves it, over a read-only file tree.
//
// StaticSite answers "GET /": paths under "/api" or "/v1" get the plain 404 (they never fall back
// to the UI); a path naming a file serves it; any other valid path (a folder, a UI route such as
// "/team/123") serves "index.html", or the plain 404 when the tree has none. A path that is not a
// valid tree name, such as "/assets/" with its trailing slash, gets the plain 404 too. A request
// for ".../index.html" is redirected (301, "./") to its folder.
//
// Caching: every file goes out with the entity tag of the bytes sent (entity_tags.h), so that a
// browser revalidates what it holds (If-None-Match answers 304). A hashed bundle of the build, a
// file directly in "assets" named "<name>-<8 hash characters>.<extension>" as the build names its
// scripts and style sheets, never changes under its name: it says "Cache-Control: public,
// max-age=31536000, immutable", and a reload does not even ask for it again. Every other file (the
// entry page, the art, the manifests) says "Cache-Control: no-cache": kept, but revalidated.
//
// Compression: given `encodings`, the compressed copies of the tree's files ("a/b.js.br" and
// "a/b.js.gz" for "a/b.js"), a file goes out as its brotli copy to a request whose Accept-Encoding
// accepts brotli (content_encoding.h), else as its gzip copy to one accepting gzip, with
// "Content-Encoding", the Content-Type of the file itself and the copy's own entity tag; a request
// asking for a byte range gets the file as it is, whose ranges it means. Every answer for such a
// file says "Vary: Accept-Encoding", compressed or not, so that a cache keeps the two apart. The
// copies' own paths are never served.
//
// serveStaticFile serves one named file of the tree and nothing else (no fallback, no cache
// headers), for the cloud relay's portrait requests.
//
// Ownership: the trees are borrowed and must outlive the site.
// Thread-safety: the trees are read-only and shared; Serve may run on many threads at once, each
// call with its own request and writer.
#pragma once

#include <optional>
#include <string_view>

#include "internal/api/entity_tags.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/resources/embedded_files.h"

namespace velmar::api {

class StaticSite {
 public:
  explicit StaticSite(const resources::EmbeddedFS& files, const resources::EmbeddedFS* encodings = nullptr);

  void Serve(httpserver::Request& r, httpserver::ResponseWriter& w) const;

 private:
  void serveFile(std::string_view name, std::string_view content, httpserver::Request& r,
                 httpserver::ResponseWriter& w) const;

  const resources::EmbeddedFS& files_;
  const resources::EmbeddedFS* encodings_;
  EntityTags file_tags_;
  std::optional<EntityTags> encoding_tags_;
};

void serveStaticFile(const resources::EmbeddedFS& files, httpserver::Request& r,
                     httpserver::ResponseWriter& w);

// A name of a file tree: slash-separated and unrooted, with no empty, "." or ".." element and no
// leading or trailing slash; "." alone names the root.
bool validTreePath(std::string_view name);

// Whether the tree name is a hashed bundle of the build (see the file comment).
bool hashedAssetName(std::string_view name);

}  // namespace velmar::api
