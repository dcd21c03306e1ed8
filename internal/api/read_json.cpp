#include "internal/api/read_json.h"

#include <sstream>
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
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return base::Fail(kErrEmptyBody);
  try {
    // A stream read takes one value and leaves the rest unread.
    std::istringstream in(base::SanitizeUtf8(body));
    base::Json value;
    in >> value;
    return value;
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::Error::WrapWithText(e.what(), kErrMalformedBody));
  }
}

}  // namespace velmar::api
