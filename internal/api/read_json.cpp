/*
 * Turns a request body into a JSON value through checks whose order decides the error: no bytes,
 * wrong type, blanks only, then a parse failure.
 */
#include "internal/api/read_json.h"

#include <string>

#include "internal/base/text.h"

namespace velmar::api {

bool isJSONContentType(std::string_view content_type) {
  const std::string_view media_type = base::TrimSpace(content_type.substr(0, content_type.find(';')));
  return base::ToLowerASCII(media_type) == "application/json";
}

base::Result<base::Json> readJSONValue(httpserver::Request& r) {
  VELMAR_ASSIGN_OR_RETURN(const std::string body, r.ReadBody());
  if (body.empty()) return base::Fail(kErrEmptyBody);
  if (!isJSONContentType(r.Headers().Get("Content-Type"))) return base::Fail(kErrBodyNotJSON);
  // Blanks count as empty only once the type is accepted: two spaces sent as text/plain have
  // already failed with kErrBodyNotJSON.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return base::Fail(kErrEmptyBody);
  auto value = base::ParseFirstJson(body);
  // The parser's error names the position only: the body may hold a secret.
  if (!value) return base::Fail(base::Error::WrapWithText("json: parse error: " + value.error().Text(), kErrMalformedBody));
  return value;
}

}  // namespace velmar::api
