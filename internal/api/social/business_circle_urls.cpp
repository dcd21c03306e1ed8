/*
 * Swaps one quoted path prefix for another in a single left-to-right pass that copies the bytes
 * between matches unchanged.
 */
#include "internal/api/social/business_circle_urls.h"

#include <string_view>

#include "internal/base/json.h"

namespace velmar::social {

namespace {

constexpr std::string_view kCloudPrefix = "\"/v1/business-circle/images/";
constexpr std::string_view kLocalPrefix = "\"/api/social/business-circle/images/";

}  // namespace

std::string rewriteBusinessCircleURLs(std::string body) {
  // The substring search comes first, so a body without the prefix is never parsed.
  if (body.find(kCloudPrefix) == std::string::npos || !base::ParseJson(body)) return body;
  std::string out;
  // Each replacement makes the text 8 bytes longer.
  out.reserve(body.size() + body.size() / 8);
  size_t from = 0;
  for (size_t at = body.find(kCloudPrefix); at != std::string::npos; at = body.find(kCloudPrefix, from)) {
    out.append(body, from, at - from);
    out += kLocalPrefix;
    from = at + kCloudPrefix.size();
  }
  out.append(body, from);
  return out;
}

}  // namespace velmar::social
