/*
 * Sends a request and follows its redirects in a loop, choosing at each hop which headers go
 * along. The configured header table is worked out once, before the first send; sameOrigin then
 * decides for each address whether the table is laid over the fixed headers. The loop ends with
 * the first answer that is no redirect, with an error, or at the redirect limit.
 */
#include "internal/mcp/server_exchange.h"

#include <algorithm>
#include <utility>

#include "internal/base/text.h"
#include "internal/httpclient/proxy.h"
#include "internal/httpclient/url.h"

namespace velmar::mcp {
namespace {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Replaces rather than adds, comparing names without regard to case: a configured "accept" takes
// the place of a fixed "Accept", and the later of two equal names wins.
void setHeader(httpclient::HeaderList& headers, const std::string& name, std::string value) {
  const std::string lower = base::ToLowerASCII(name);
  std::erase_if(headers, [&](const auto& h) { return base::ToLowerASCII(h.first) == lower; });
  headers.emplace_back(name, std::move(value));
}

// "Post", as the HTTP client names methods in its errors.
std::string methodWord(std::string_view method) {
  std::string word = base::ToLowerASCII(method.empty() ? "GET" : method);
  // Needs a lower-case letter at word[0]; the default above rules out an empty word, so "" gives
  // "Get" and "POST" gives "Post".
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

struct origin {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<origin> originOf(std::string_view address) {
  auto url = httpclient::ParseURL(base::TrimSpace(address));
  if (!url || url->scheme.empty() || url->host.empty()) return std::nullopt;
  std::string port = url->Port();
  if (port.empty()) port = url->scheme == "https" ? "443" : url->scheme == "http" ? "80" : "";
  return origin{url->scheme, base::ToLowerASCII(url->Hostname()), std::move(port)};
}

}  // namespace

bool sameOrigin(std::string_view a, std::string_view b) {
  auto first = originOf(a);
  auto second = originOf(b);
  return first && second && first->scheme == second->scheme && first->host == second->host &&
         first->port == second->port;
}

base::Result<httpclient::Response> exchangeWithServer(const base::Context& ctx,
                                                      const httpclient::Client& http,
                                                      const domain::McpServerSettings& server,
                                                      const EnvironmentLookup& env,
                                                      httpclient::Request request) {
  // Each hop starts again from this copy; otherwise table headers set for one hop would travel on
  // to another origin.
  const httpclient::HeaderList fixed = request.headers;
  const auto table = headerPairs(server, env);
  // The client has to hand back the redirect itself, or its next hop would bypass the origin check
  // below.
  request.follow_redirects = false;
  for (int redirects = 0;; ++redirects) {
    request.headers = fixed;
    if (sameOrigin(request.url, server.URL)) {
      for (const auto& [name, value] : table) setHeader(request.headers, name, value);
    }
    const std::string url = request.url;
    const std::string method = request.method;
    VELMAR_ASSIGN_OR_RETURN(httpclient::Response response, http.Do(ctx, request));
    const std::string location = response.Header("Location");
    if (!isRedirect(response.status_code) || location.empty()) return response;
    response.body.Close();
    // Tested after the answer arrives, so the first request and 10 followed redirects, 11 sends in
    // all, go out before this fails.
    if (redirects == kMaxServerRedirects) {
      return base::Fail(methodWord(method) + " " + base::Quote(httpclient::RedactURLPassword(url)) +
                        ": stopped after " + std::to_string(kMaxServerRedirects) + " redirects");
    }
    // Resolved against the address just asked, not the configured one, so a relative "/mcp2" stays
    // on the current server.
    VELMAR_ASSIGN_OR_RETURN(request.url, httpclient::ResolveReference(url, location));
    // isRedirect let only five codes through, so "at most 303" means 301, 302 or 303. The change
    // lasts: a later 307 repeats the GET, not the first POST.
    if (response.status_code <= 303 && method != "GET" && method != "HEAD") {
      request.method = "GET";
      request.body.clear();
    }
  }
}

}  // namespace velmar::mcp
