// httpGet: one web page, as web_fetch reads it.
//
// The request is a GET with a browser's "User-Agent" and "Accept-Language" (kFetchUserAgent,
// kFetchAcceptLanguage), sent by a client made from the proxy settings. Redirects (301, 302, 303,
// 307, 308 with a Location) are followed here, one hop at a time, at most kMaxFetchRedirects, so
// that every address is checked before it is requested: only http and https are fetched, and the
// destination check, when given, decides about each hop's host (web_fetch's local-network rule,
// fetch_destination.h). The whole fetch, redirects and body included, is bounded by kFetchTimeout,
// measured on the clock given.
// The body is read up to kMaxFetchBytes (after the gzip decoding the client does) and returned as
// bytes, without any character-set conversion; the rest is not read.
//
// Errors: a malformed address (`parse "URL": REASON`), another scheme (`Get "URL": unsupported
// protocol scheme "ftp"`), the check's error as it is, a failed request or read (`Get "URL":
// REASON`), one redirect too many (`Get "URL": stopped after 10 redirects`), a final status outside
// 200 to 299 ("HTTP 404").
//
// Thread-safety: a function of its arguments; each call has its own client.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"

namespace velmar::tools::web {

inline constexpr std::string_view kFetchUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
inline constexpr std::string_view kFetchAcceptLanguage = "zh-CN,zh;q=0.9,en;q=0.8";
inline constexpr std::chrono::seconds kFetchTimeout{15};
inline constexpr std::size_t kMaxFetchBytes = std::size_t{2} << 20;
inline constexpr int kMaxFetchRedirects = 10;

// One request of a fetch, about to be sent.
struct FetchHop {
  std::string URL;       // absolute, as it will be sent
  std::string Host;      // its host in lower case, without port or IPv6 brackets
  bool Proxied = false;  // the request goes through a proxy
};

// Decides whether a hop may be requested: the IP addresses its connection must go to (empty: the
// client resolves the host itself), or an error that ends the fetch.
using FetchDestinationCheck =
    std::function<base::Result<std::vector<std::string>>(const base::Context&, const FetchHop&)>;

base::Result<std::string> httpGet(const base::Context& ctx, std::string_view address,
                                  const domain::ProxySettings& proxy, const FetchDestinationCheck& check = {},
                                  const base::Clock& clock = base::SystemClock());

}  // namespace velmar::tools::web
