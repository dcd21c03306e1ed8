/*
 * Turns a settings reader into a client factory that keeps nothing between calls; an empty reader
 * is treated as a failed read, so both share one fallback.
 */
#include "internal/openaicodex/client_factory.h"

#include <chrono>

namespace velmar::openaicodex {

HTTPClientFactory ProxySettingsClientFactory(ProxySettingsReader read) {
  return [read = std::move(read)](const base::Context& ctx) -> std::shared_ptr<const httpclient::Client> {
    auto proxy = read ? read(ctx) : base::Result<domain::ProxySettings>(base::Fail("no settings reader"));
    if (!proxy) return httpclient::DefaultClient();
    return httpclient::New(proxy->HTTP, proxy->HTTPS, proxy->NoProxy, std::chrono::milliseconds(0));
  };
}

}  // namespace velmar::openaicodex
