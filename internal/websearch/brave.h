// BraveProvider: Brave Search's web search ("GET /res/v1/web/search?count=N&q=QUERY" with the
// key in "X-Subscription-Token"). See provider.h for what every provider promises.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/httpclient/client.h"
#include "internal/websearch/provider.h"

namespace velmar::websearch {

class BraveProvider final : public Provider {
 public:
  // The key trimmed; a client from the proxy settings with the search time-out.
  BraveProvider(std::string_view api_key, const domain::ProxySettings& proxy, std::string_view base_url);

  base::Result<std::vector<Result>> Search(const base::Context& ctx, const Request& request) const override;

 private:
  std::string api_key_;
  std::string endpoint_;  // the whole search address, without query
  std::shared_ptr<const httpclient::Client> client_;
};

BraveProvider NewBraveProvider(std::string_view api_key, const domain::ProxySettings& proxy,
                               const Endpoints& endpoints = EndpointsFromEnv());

}  // namespace velmar::websearch
