/*
 * Reads one inbox metadata value as trimmed text, giving the same empty result for a missing key
 * and for a non-string value.
 */
#include "internal/gateway/inbox_metadata.h"

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::gateway {

std::string inboxMetadataString(const InboxMetadata& metadata, std::string_view key) {
  auto it = metadata.find(std::string(key));
  if (it == metadata.end() || !it->second.Get().is_string()) return "";
  return std::string(base::TrimSpace(it->second.Get().get_ref<const std::string&>()));
}

}  // namespace velmar::gateway
