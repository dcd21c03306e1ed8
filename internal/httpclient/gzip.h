// Gzip compression of a request body, for peers that take "Content-Encoding: gzip".
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::httpclient {

// The bytes in a gzip wrapper (RFC 1952), fast compression. Fails only when zlib cannot work
// (out of memory), kind internal.
base::Result<std::string> GzipCompress(std::string_view plain);

}  // namespace velmar::httpclient
