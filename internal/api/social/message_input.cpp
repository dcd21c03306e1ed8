/*
 * Picks the error for a send whose body could not be read, and judges whether an ID, a text and
 * its attachments make up a message.
 */
#include "internal/api/social/message_input.h"

#include "internal/api/error_response.h"
#include "internal/api/request_errors.h"
#include "internal/base/utf8.h"
#include "internal/cloudnode/tokens.h"

namespace velmar::social {

const base::Error kErrInvalidMessage = base::Error::Sentinel("消息需包含文字或附件，文字不能超过 4000 个字符",
                                                             base::ErrorKind::kInvalidArgument);

void writeMessageBodyError(httpserver::ResponseWriter& w, const base::Error& read,
                           const base::Error& refusal) {
  api::writeError(w, base::Is(read, api::kErrBodyNotJSON) ? read : refusal);
}

bool validSocialMessage(std::string_view id, std::string_view content, const std::vector<std::string>& attachment_ids) {
  // Characters are counted, not bytes: 4000 Chinese characters of three bytes each, 12000 bytes in
  // all, still pass.
  if (!cloudnode::IsUUID(id) || base::utf8::CharacterCount(content) > kMaxMessageCharacters) return false;
  return !content.empty() || !attachment_ids.empty();
}

}  // namespace velmar::social
