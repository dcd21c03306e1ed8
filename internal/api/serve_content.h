// Serving the bytes of one read-only file the way browsers expect of a file server: the
// Content-Type (unless the caller set one) from contentTypeFor, "Accept-Ranges: bytes", byte
// ranges (one range answers 206 with Content-Range, several a multipart/byteranges body, an
// unsatisfiable one 416), and conditional requests. Embedded files have no modification time and
// no entity tag, so If-Range never matches (the whole file is sent), If-None-Match "*" answers 304
// and an If-Match without "*" answers 412. HEAD gets the header only.
//
// Thread-safety: uses only the request and writer it is given.
#pragma once

#include <string_view>

#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api {

void serveContent(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view name,
                  std::string_view content);

}  // namespace velmar::api
