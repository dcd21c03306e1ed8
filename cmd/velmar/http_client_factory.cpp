/*
 * Connects the settings store to the HTTP client factory through a callback that shares ownership
 * of the reader and fetches the proxy settings afresh whenever it runs.
 */
#include "cmd/velmar/http_client_factory.h"

#include "internal/openaicodex/client_factory.h"

namespace velmar::app {

openaicodex::HTTPClientFactory httpClientFactory(std::shared_ptr<store::SettingsReader> settings) {
  return openaicodex::ProxySettingsClientFactory(
      [settings = std::move(settings)](const base::Context& ctx) -> base::Result<domain::ProxySettings> {
        // A failed read is passed on as the callback's error, not replaced by default proxy
        // settings.
        VELMAR_ASSIGN_OR_RETURN(domain::Settings current, settings->GetSettings(ctx));
        return current.Proxy;
      });
}

}  // namespace velmar::app
