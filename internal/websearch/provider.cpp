/*
 * Chooses and builds the provider the settings name, and holds the default addresses and count
 * limits around it. NewProvider normalizes the name, then checks the entry, the key and the name's
 * support before constructing anything. Each refusal is a "not_configured" error, so the user is
 * sent to the settings.
 */
#include "internal/websearch/provider.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/httpclient/url.h"
#include "internal/websearch/brave.h"
#include "internal/websearch/error.h"
#include "internal/websearch/tavily.h"

namespace velmar::websearch {
namespace {

constexpr int64_t kDefaultMaxResults = 5;
constexpr int64_t kMostResults = 10;

base::Error Unsupported(const std::string& name) {
  return NewError(kErrorNotConfigured, 0, base::Error::New("不支持的搜索服务: " + name));
}

}  // namespace

Endpoints EndpointsFromEnv(const httpclient::EnvLookup& env) {
  // An unset variable is handled like an empty one, with the default address given as the
  // fallback.
  return Endpoints{.Brave = httpclient::CleanBaseURL(env(kBraveURLEnv).value_or(""), kDefaultBraveURL),
                   .Tavily = httpclient::CleanBaseURL(env(kTavilyURLEnv).value_or(""), kDefaultTavilyURL)};
}

// Maps any request into 1 to 10: -2 gives 5, 7 stays 7, and 50 gives 10.
int64_t BoundedMaxResults(int64_t max_results) {
  return max_results <= 0 ? kDefaultMaxResults : std::min(max_results, kMostResults);
}

base::Result<std::shared_ptr<const Provider>> NewProvider(const domain::WebSearchSettings& settings,
                                                          const domain::ProxySettings& proxy,
                                                          const Endpoints& endpoints) {
  std::string name = base::LowerTrimmed(settings.Provider);
  // A blank provider means Tavily, but its entry and key must still be present in the settings.
  if (name.empty()) name = std::string(domain::kWebSearchTavily);
  const auto entry = settings.Providers.find(name);
  if (entry == settings.Providers.end()) return base::Fail(Unsupported(name));
  // The key is a view into the caller's settings; BraveProvider stores its own copy, so it may
  // outlive them.
  const std::string_view key = base::TrimSpace(entry->second.APIKey);
  if (key.empty())
    return base::Fail(NewError(kErrorNotConfigured, 0, base::Error::New("缺少搜索服务 API Key")));
  if (name == domain::kWebSearchBrave)
    return std::make_shared<const BraveProvider>(NewBraveProvider(key, proxy, endpoints));
  if (name == domain::kWebSearchTavily)
    return std::make_shared<const TavilyProvider>(NewTavilyProvider(key, proxy, endpoints));
  // Reached when the settings hold an entry with a key under a name that no provider implements.
  return base::Fail(Unsupported(name));
}

}  // namespace velmar::websearch
