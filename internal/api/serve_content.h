// Serving the bytes of one read-only file the way browsers expect of a file server: the
// Content-Type (unless the caller set one) from contentTypeFor, "Accept-Ranges: bytes", byte
// ranges (one range answers 206 with Content-Range, several a multipart/byteranges body, an
// unsatisfiable one 416), and conditional requests. Given the content's entity tag (entity_tags.h),
// the answer carries it as "ETag"; If-None-Match answers 304 when it lists "*" or the tag (compared
// weakly, so a W/ prefix does not matter), If-Match answers 412 unless it lists "*" or the tag
// (compared strongly), and If-Range applies the range only when it names the tag. Without a tag
// only "*" ever matches. Embedded files have no modification time, so an If-Range date never
// matches (the whole file is sent). HEAD gets the header only.
//
// Thread-safety: uses only the request and writer it is given.
#pragma once

#include <string_view>

#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api {

void serveContent(httpserver::Request& r, httpserver::ResponseWriter& w, std::string_view name,
                  std::string_view content, std::string_view etag = {});

}  // namespace velmar::api
