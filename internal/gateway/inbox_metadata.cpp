#include "internal/gateway/inbox_metadata.h"

#include "internal/base/text.h"

namespace velmar::gateway {

std::string inboxMetadataString(const InboxMetadata& metadata, std::string_view key) {
  auto it = metadata.find(std::string(key));
  if (it == metadata.end() || !it->second.is_string()) return "";
  return std::string(base::TrimSpace(it->second.get_ref<const std::string&>()));
}

}  // namespace velmar::gateway
