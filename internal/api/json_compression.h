// JSON compression: a JSON answer of at least kCompressedJSONMinBytes goes out gzip-compressed,
// with "Content-Encoding: gzip" and "Vary: Accept-Encoding", to a request whose Accept-Encoding
// accepts gzip (content_encoding.h). Everything else passes as it is: smaller answers (they would
// gain a few hundred bytes for the work), HEAD requests, requests that do not accept gzip, and
// answers that are not "application/json", declare their own Content-Length or Content-Encoding
// (the static files and their compressed copies), are flushed (event streams, streamed lines) or
// take the connection over (WebSockets).
//
// gzip only, no brotli: brotli shrinks JSON a little further, but its encoder would be one more
// shared library loaded at every start, where zlib is loaded already.
//
// A JSON answer is held until the handler returns (a Flush sends what was held, as it is, and
// streams the rest), which costs nothing new: an answer that is never flushed is sent whole at the
// end in any case.
//
// Thread-safety: the handler may serve many requests at once; each request gets its own writer.
#pragma once

#include <cstddef>

#include "internal/httpserver/response_writer.h"

namespace velmar::api {

inline constexpr size_t kCompressedJSONMinBytes = 4096;

httpserver::Handler withCompressedJSON(httpserver::Handler next);

}  // namespace velmar::api
