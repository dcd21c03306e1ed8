// The HTTP client factory that start-up gives the Manager: every outbound request of the ChatGPT
// account (sign-in service and backend alike) gets a client made from the proxy settings as they
// are at that moment, without an overall time-out, so a proxy change applies from the next
// request. When the settings cannot be read, the shared default client is used.
//
// Start-up passes a reader over the store:
//   ProxySettingsClientFactory([store](const base::Context& ctx) -> base::Result<domain::ProxySettings> {
//     VELMAR_ASSIGN_OR_RETURN(domain::Settings s, store->GetSettings(ctx));
//     return s.Proxy;
//   })
//
// Thread-safety: the factory may be called from any thread if the reader may.
#pragma once

#include <functional>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/openaicodex/manager.h"

namespace velmar::openaicodex {

using ProxySettingsReader = std::function<base::Result<domain::ProxySettings>(const base::Context&)>;

HTTPClientFactory ProxySettingsClientFactory(ProxySettingsReader read);

}  // namespace velmar::openaicodex
