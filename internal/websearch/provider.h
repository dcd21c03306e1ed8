// Web search back-ends: one search against Brave Search or Tavily, chosen by the web-search
// settings, over the proxy-aware HTTP client.
//
// NewProvider turns the settings' webSearch section into a Provider; Search sends one request and
// returns the results in the service's order. Callers build a new provider for every search (it is
// cheap), so that a changed key or proxy applies at once.
//
// The services' addresses are the real ones unless the environment names others (kBraveURLEnv,
// kTavilyURLEnv: scheme and host, read when a provider is built); the paths are fixed. Requests
// carry the key in a header, follow no redirect, time out after 20 s as a whole, and read at most
// 2 MiB of a reply.
//
// Errors: an empty query fails with the plain error "搜索关键词不能为空" before any request; every
// other failure carries an Error (error.h) with its code. Nothing is retried, logged or cached.
//
// Thread-safety: providers are immutable; one may serve concurrent searches. A search runs in the
// caller's task and ends when the caller's context ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/httpclient/proxy.h"

namespace velmar::websearch {

inline constexpr std::string_view kBraveURLEnv = "VELMAR_BRAVE_SEARCH_URL";
inline constexpr std::string_view kTavilyURLEnv = "VELMAR_TAVILY_SEARCH_URL";
inline constexpr std::string_view kDefaultBraveURL = "https://api.search.brave.com";
inline constexpr std::string_view kDefaultTavilyURL = "https://api.tavily.com";

inline constexpr std::chrono::seconds kSearchTimeout{20};
inline constexpr size_t kMaxReplyBytes = size_t{2} << 20;

// The services' base addresses (scheme and host, no trailing "/").
struct Endpoints {
  std::string Brave{kDefaultBraveURL};
  std::string Tavily{kDefaultTavilyURL};
};
// The addresses the environment names (trimmed, trailing "/" removed), the real services where a
// variable is unset or blank.
Endpoints EndpointsFromEnv(const httpclient::EnvLookup& env = httpclient::ProcessEnv());

struct Request {
  std::string Query;        // trimmed by the provider
  int64_t MaxResults = 0;   // 0 or less asks for 5, more than 10 for 10
  std::string SearchDepth;  // "basic" or "advanced"; Tavily only
};

struct Result {
  std::string Title;        // trimmed, never empty
  std::string URL;          // trimmed, never empty
  std::string Snippet;      // trimmed, may be empty
  std::string PublishedAt;  // the page's age as the service says it (Brave only); may be empty
};

// How many results a request asks for: 5 for 0 or less, at most 10.
int64_t BoundedMaxResults(int64_t max_results);

class Provider {
 public:
  virtual ~Provider() = default;
  // The results in the service's order; entries without a title or address are left out.
  virtual base::Result<std::vector<Result>> Search(const base::Context& ctx,
                                                   const Request& request) const = 0;
};

// The provider the settings name ("tavily" when the name is empty; trimmed, any letter case) with
// its entry's key. Fails with code "not_configured": "不支持的搜索服务: NAME" for a name without an
// entry or another than the two, "缺少搜索服务 API Key" for a blank key.
base::Result<std::shared_ptr<const Provider>> NewProvider(const domain::WebSearchSettings& settings,
                                                          const domain::ProxySettings& proxy,
                                                          const Endpoints& endpoints = EndpointsFromEnv());

}  // namespace velmar::websearch
