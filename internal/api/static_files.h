// The embedded web user interface as the API serves it, over a read-only file tree.
//
// serveStaticTree answers "GET /": paths under "/api" or "/v1" get the plain 404 (they never fall
// back to the UI); a path naming a file serves it; any other valid path (a folder, a UI route such
// as "/team/123") serves "index.html", or the plain 404 when the tree has none. A path that is not
// a valid tree name, such as "/assets/" with its trailing slash, gets the plain 404 too. A request
// for ".../index.html" is redirected (301, "./") to its folder.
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

void serveStaticTree(const resources::EmbeddedFS& files, httpserver::Request& r, httpserver::ResponseWriter& w);

void serveStaticFile(const resources::EmbeddedFS& files, httpserver::Request& r, httpserver::ResponseWriter& w);

// A name of a file tree: slash-separated and unrooted, with no empty, "." or ".." element and no
// leading or trailing slash; "." alone names the root.
bool validTreePath(std::string_view name);

}  // namespace velmar::api
