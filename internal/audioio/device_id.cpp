/*
 * Builds and reads back device IDs; the escaping and unescaping must stay inverse, or stored IDs
 * stop resolving.
 */
#include "internal/audioio/device_id.h"

#include "internal/base/text.h"
#include "internal/httpclient/url.h"
#include "internal/httpserver/url.h"

namespace velmar::audioio {

std::string DeviceID(std::string_view prefix, std::string_view key) {
  return std::string(prefix) + httpclient::QueryEscape(key);
}

std::optional<std::string> DeviceKey(std::string_view prefix, std::string_view id) {
  if (!id.starts_with(prefix)) return std::nullopt;
  auto key = httpserver::QueryUnescape(id.substr(prefix.size()));
  // Blankness is judged after decoding, but the key is returned untrimmed.
  if (!key || base::TrimSpace(*key).empty()) return std::nullopt;
  return *key;
}

}  // namespace velmar::audioio
