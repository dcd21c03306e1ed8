// TavilyProvider: Tavily's search ("POST /search" with a JSON body and the key as a bearer
// token). See provider.h for what every provider promises.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/httpclient/client.h"
#include "internal/websearch/provider.h"

namespace velmar::websearch {

class TavilyProvider final : public Provider {
 public:
  // The key trimmed; a client from the proxy settings with the search time-out.
  TavilyProvider(std::string_view api_key, const domain::ProxySettings& proxy, std::string_view base_url);

  // Sends the depth "advanced" when the request's depth is that word (trimmed, any letter case),
  // "basic" otherwise.
  base::Result<std::vector<Result>> Search(const base::Context& ctx, const Request& request) const override;

 private:
  std::string api_key_;
  std::string endpoint_;
  std::shared_ptr<const httpclient::Client> client_;
};

TavilyProvider NewTavilyProvider(std::string_view api_key, const domain::ProxySettings& proxy,
                                 const Endpoints& endpoints = EndpointsFromEnv());

}  // namespace velmar::websearch
