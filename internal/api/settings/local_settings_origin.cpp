/*
 * Decides whether a request comes from this machine by its Origin, its peer address and its Host,
 * which must all pass.
 */
#include "internal/api/settings/local_settings_origin.h"

#include <string>

#include "internal/api/loopback_host.h"
#include "internal/base/text.h"
#include "internal/httpclient/url.h"
#include "internal/platform/shell_origins.h"

namespace velmar::api::settings {

bool localSettingsOrigin(std::string_view origin) {
  std::string_view text = base::TrimSpace(origin);
  // Decided before parsing, so a shell page's origin need not meet the host and scheme tests
  // below.
  if (text.empty() || platform::IsShellPageOrigin(base::ToLowerASCII(text))) return true;
  auto url = httpclient::ParseURL(text);
  if (!url) return false;
  const std::string host = base::ToLowerASCII(url->Hostname());
  // Whole names are compared, so "LOCALHOST" passes once lowercased and "localhost2" fails.
  if (host != "127.0.0.1" && host != "localhost" && host != "::1") return false;
  return url->scheme == "http" || url->scheme == "https";
}

bool localSettingsRequest(const httpserver::Request& r) {
  return localSettingsOrigin(r.Headers().Get("Origin")) && loopbackHost(hostName(r.RemoteAddr())) &&
         loopbackHost(hostName(r.Host()));
}

}  // namespace velmar::api::settings
