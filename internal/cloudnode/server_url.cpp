/*
 * Reduces a typed server address to scheme and host, or fails with ErrInvalidServerURL whatever
 * the reason. It trims first, then parses, refuses every extra part, and last checks the scheme.
 */
#include "internal/cloudnode/server_url.h"

#include "internal/api/loopback_host.h"
#include "internal/base/text.h"
#include "internal/cloudnode/errors.h"
#include "internal/httpclient/url.h"

namespace velmar::cloudnode {

base::Result<std::string> normalizeServerURL(std::string_view text) {
  std::string_view trimmed = base::TrimSpace(text);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  auto parsed = httpclient::ParseURL(trimmed);
  if (!parsed) return base::Fail(ErrInvalidServerURL);
  const httpclient::URL& url = *parsed;
  // A query or fragment marker with nothing after it still makes the address something else.
  const bool has_query_or_fragment = trimmed.find_first_of("?#") != std::string_view::npos;
  if (url.host.empty() || !url.user_info.empty() || has_query_or_fragment || !url.opaque.empty() ||
      (!url.path.empty() && url.path != "/")) {
    return base::Fail(ErrInvalidServerURL);
  }
  if (url.scheme == "https" || (url.scheme == "http" && api::loopbackHost(url.Hostname()))) {
    // Rebuilt from the parsed parts, so a scheme typed as "HTTPS" comes out in lower case.
    return url.scheme + "://" + url.host;
  }
  return base::Fail(ErrInvalidServerURL);
}

}  // namespace velmar::cloudnode
