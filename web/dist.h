// The embedded web user interface: the files of the Vite build (web/dist) as the read-only tree
// that the API serves at "/", with "index.html" at its root and the hashed bundles under "assets".
//
// Thread-safety: the tree never changes; any thread may read it. It lives for the whole process.
#pragma once

#include <span>

#include "internal/resources/embedded_files.h"

namespace velmar::web {

using resources::EmbeddedFileEntry;

// The generated table (cmake/embed_files.cmake).
std::span<const EmbeddedFileEntry> DistFileTable();

const resources::EmbeddedFS& Dist();

}  // namespace velmar::web
