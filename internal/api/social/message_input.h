// The checks every local send of a friend or group message makes before anything is stored: its
// body, then its ID and content.
// Thread-safety: pure functions; the request and the writer are the handler's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/api/read_json.h"
#include "internal/base/error.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::social {

inline constexpr size_t kMaxMessageBodyBytes = 128 * 1024;
inline constexpr size_t kMaxMessageCharacters = 4000;
// "消息需包含文字或附件，文字不能超过 4000 个字符" (invalid argument): validSocialMessage said no.
extern const base::Error kErrInvalidMessage;

// Answers a send whose body api::readJSON refused with read: one not sent as JSON as everywhere in
// the API, any other (empty, malformed, past kMaxMessageBodyBytes) with the route's refusal.
void writeMessageBodyError(httpserver::ResponseWriter& w, const base::Error& read,
                           const base::Error& refusal);

// The send's body read into input (api::readJSON, at most kMaxMessageBodyBytes); false once a body
// that cannot be had is answered as writeMessageBodyError does.
template <class T>
bool readMessageBody(httpserver::Request& r, httpserver::ResponseWriter& w, T& input,
                     const base::Error& refusal) {
  r.SetBodyLimit(kMaxMessageBodyBytes);
  const base::Status read = api::readJSON(r, input);
  if (!read) writeMessageBodyError(w, read.error(), refusal);
  return read.has_value();
}

// True when id (trimmed) is a UUID, content (trimmed) holds at most kMaxMessageCharacters code
// points, and content is not empty unless an attachment is named.
bool validSocialMessage(std::string_view id, std::string_view content, const std::vector<std::string>& attachment_ids);

}  // namespace velmar::social
