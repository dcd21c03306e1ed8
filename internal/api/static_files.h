// The embedded web user interface as the API serves it, over a read-only file tree.
//
// serveStaticTree answers "GET /": paths under "/api" or "/v1" get the plain 404 (they never fall
// back to the UI); a path naming a file serves it; any other valid path (a folder, a UI route such
// as "/team/123") serves "index.html", or the plain 404 when the tree has none. A path that is not
// a valid tree name, such as "/assets/" with its trailing slash, gets the plain 404 too. A request
// for ".../index.html" is redirected (301, "./") to its folder.
//
// Compression: given `encodings`, the compressed copies of the tree's files ("a/b.js.br" and
// "a/b.js.gz" for "a/b.js"), a file goes out as its brotli copy to a request whose Accept-Encoding
// accepts brotli (content_encoding.h), else as its gzip copy to one accepting gzip, with
// "Content-Encoding" and the Content-Type of the file itself; a request asking for a byte range gets the file as it is, whose
// ranges it means. Every answer for such a file says "Vary: Accept-Encoding", compressed or not, so
// that a cache keeps the two apart. The copies' own paths are never served.
//
// serveStaticFile serves one named file of the tree and nothing else (no fallback), for the cloud
// relay's portrait requests.
//
// Thread-safety: the tree is read-only and shared; each call uses its own request and writer.
#pragma once

#include <string_view>

#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/resources/embedded_files.h"

namespace velmar::api {

void serveStaticTree(const resources::EmbeddedFS& files, httpserver::Request& r, httpserver::ResponseWriter& w,
                     const resources::EmbeddedFS* encodings = nullptr);

void serveStaticFile(const resources::EmbeddedFS& files, httpserver::Request& r, httpserver::ResponseWriter& w);

// A name of a file tree: slash-separated and unrooted, with no empty, "." or ".." element and no
// leading or trailing slash; "." alone names the root.
bool validTreePath(std::string_view name);

}  // namespace velmar::api
