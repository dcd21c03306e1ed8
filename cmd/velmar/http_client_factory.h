// The HTTP client factory that start-up gives the ChatGPT-account manager: each call reads the
// settings with the caller's context and makes a client from their proxy section, without an
// overall time-out; when the settings cannot be read, the shared default client.
// Thread-safety: the factory may be called from any thread.
#pragma once

#include <memory>

#include "internal/openaicodex/manager.h"
#include "internal/store/settings_store.h"

namespace velmar::app {

// settings is shared with the factory, which keeps it for its own life.
openaicodex::HTTPClientFactory httpClientFactory(std::shared_ptr<store::SettingsReader> settings);

}  // namespace velmar::app
