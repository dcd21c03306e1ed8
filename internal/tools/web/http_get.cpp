/*
 * Fetches a page by walking its redirect chain in one loop. NextHop turns the previous address and
 * a reference into an absolute hop, the caller's check may refuse that hop or name its connection
 * addresses, and then the client sends a single request. A redirect replaces base_url and
 * reference and starts the next round, while any other answer ends the call. One client and one
 * deadline serve the whole chain.
 */
#include "internal/tools/web/http_get.h"

#include "internal/base/text.h"
#include "internal/httpclient/client.h"
#include "internal/httpclient/proxy.h"
#include "internal/httpclient/status_kind.h"
#include "internal/httpclient/url.h"

namespace velmar::tools::web {
namespace {

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors name the address as the client's own do: "Get "URL": REASON", without its password.
base::Error RequestError(const std::string& url, std::string_view reason) {
  return base::Error::New("Get " + base::Quote(httpclient::RedactURLPassword(url)) + ": " +
                          std::string(reason));
}

// The hop to the address that reference names from base (the previous hop, or nothing).
base::Result<FetchHop> NextHop(std::string_view base, std::string_view reference,
                               const httpclient::ClientOptions& options) {
  VELMAR_ASSIGN_OR_RETURN(std::string url, httpclient::ResolveReference(base, reference));
  VELMAR_ASSIGN_OR_RETURN(httpclient::URL parts, httpclient::ParseURL(url));
  // This runs for redirect targets too, so a Location with a "file" address ends the fetch before
  // any connection is made.
  if (parts.scheme != "http" && parts.scheme != "https")
    return base::Fail(RequestError(url, "unsupported protocol scheme " + base::Quote(parts.scheme)));
  auto proxy = httpclient::ChooseProxy(options.proxy, url, options.env);
  return FetchHop{.URL = url,
                  .Host = base::ToLowerASCII(parts.Hostname()),
                  .Proxied = proxy.has_value() && !proxy->proxy_url.empty()};
}

}  // namespace

base::Result<std::string> httpGet(const base::Context& ctx, std::string_view address,
                                  const domain::ProxySettings& proxy, const FetchDestinationCheck& check,
                                  const base::Clock& clock) {
  const auto client = httpclient::New(proxy.HTTP, proxy.HTTPS, proxy.NoProxy, kFetchTimeout, &clock);
  // One deadline over every hop, as the client's own covers only one request.
  auto [fetch_ctx, cancel] = base::WithTimeout(ctx, kFetchTimeout, clock);
  // Calls cancel on every way out, including the early returns hidden in VELMAR_ASSIGN_OR_RETURN.
  struct Release {
    base::CancelFunc& f;
    ~Release() { f(); }
  } release{cancel};
  std::string base_url;
  std::string reference(address);
  for (int redirects = 0;; ++redirects) {
    VELMAR_ASSIGN_OR_RETURN(FetchHop hop, NextHop(base_url, reference, client->Options()));
    // Tested after NextHop so that the error can name the refused address. Rounds 0 to 10 send a
    // request, eleven in all, and round 11 stops here.
    if (redirects > kMaxFetchRedirects)
      return base::Fail(
          RequestError(hop.URL, "stopped after " + std::to_string(kMaxFetchRedirects) + " redirects"));
    httpclient::Request request;
    request.url = hop.URL;
    request.headers = {{"User-Agent", std::string(kFetchUserAgent)},
                       {"Accept-Language", std::string(kFetchAcceptLanguage)}};
    if (check) {
      // The check's error goes back unwrapped, so the caller can still recognise a permission
      // request in it.
      VELMAR_ASSIGN_OR_RETURN(request.connect_addresses, check(fetch_ctx, hop));
    }
    auto response = client->Do(fetch_ctx, std::move(request));
    if (!response) return base::Fail(response.error());
    const std::string location = response->Header("Location");
    // A redirect status without a Location falls through to the status test and ends as, say,
    // "HTTP 302".
    if (IsRedirect(response->status_code) && !location.empty()) {
      response->body.Close();
      base_url = hop.URL;
      reference = location;
      continue;
    }
    if (response->status_code < 200 || response->status_code > 299) {
      return base::Fail(base::Error::New("HTTP " + std::to_string(response->status_code),
                                         httpclient::StatusKind(response->status_code)));
    }
    auto body = response->body.ReadAll(kMaxFetchBytes);
    // The read result is held until after Close, so a failed read closes the body as well.
    response->body.Close();
    return body;
  }
}

}  // namespace velmar::tools::web
