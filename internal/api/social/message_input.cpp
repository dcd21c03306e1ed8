#include "internal/api/social/message_input.h"

#include "internal/api/error_response.h"
#include "internal/api/request_errors.h"
#include "internal/cloudnode/tokens.h"

namespace velmar::social {

namespace {

// UTF-8 code points: every byte that does not continue a character starts one.
size_t codePoints(std::string_view text) {
  size_t n = 0;
  for (const unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

void writeMessageBodyError(httpserver::ResponseWriter& w, const base::Error& read,
                           const base::Error& refusal) {
  api::writeError(w, base::Is(read, api::kErrBodyNotJSON) ? read : refusal);
}

bool validSocialMessage(std::string_view id, std::string_view content, const std::vector<std::string>& attachment_ids) {
  if (!cloudnode::IsUUID(id) || codePoints(content) > kMaxMessageCharacters) return false;
  return !content.empty() || !attachment_ids.empty();
}

}  // namespace velmar::social
