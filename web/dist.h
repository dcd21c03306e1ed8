// The embedded web user interface: the files of the Vite build as the read-only tree that the API
// serves at "/", with "index.html" at its root and the hashed bundles under "assets"; and beside
// it the compressed copies of its text files (web/precompress.mjs), "assets/index-X.js.br" and
// "assets/index-X.js.gz" for "assets/index-X.js", which the API sends to a browser accepting them.
//
// Thread-safety: the tree never changes; any thread may read it. It lives for the whole process.
#pragma once

#include <span>

#include "internal/resources/embedded_files.h"

namespace velmar::web {

using resources::EmbeddedFileEntry;

// The generated tables (cmake/embed_files.cmake).
std::span<const EmbeddedFileEntry> DistFileTable();
std::span<const EmbeddedFileEntry> DistEncodedFileTable();

const resources::EmbeddedFS& Dist();
// The compressed copies of Dist()'s files, at their paths with ".br" or ".gz" added.
const resources::EmbeddedFS& DistEncoded();

}  // namespace velmar::web
