/*
 * Writes the result of a cloud request to the client, either as the cloud's own answer or as
 * content made by another user. Both writers first let writeFailure deal with a request that got
 * no answer, then set their headers, and leave the status and body to writeBody.
 */
#include "internal/api/social/proxy_response.h"

#include <array>
#include <string_view>

#include "internal/api/error_response.h"
#include "internal/api/error_status.h"
#include "internal/base/content_sniffing.h"
#include "internal/base/text.h"
#include "internal/cloudnode/errors.h"

namespace velmar::social {

namespace {

// Types outside this list, SVG among them, are sent as downloads.
constexpr std::array<std::string_view, 4> kInlineImageTypes = {"image/png", "image/jpeg", "image/gif", "image/webp"};

const base::Error kErrLoginExpired =
    base::Error::Sentinel("在线登录已过期，请重新登录", base::ErrorKind::kUnauthenticated);

void writeBody(httpserver::ResponseWriter& w, const cloudnode::SocialResponse& answer) {
  w.Headers().Set("Cache-Control", "no-store");
  // The headers must be set by now, as the status line closes them. A status outside 100 to 599,
  // such as 0, becomes a bad gateway.
  w.WriteHeader(answer.Status >= 100 && answer.Status <= 599 ? answer.Status : api::kStatusBadGateway);
  (void)w.Write(answer.Body);
}

// True when the error was written.
bool writeFailure(httpserver::ResponseWriter& w, const base::Result<cloudnode::SocialResponse>& answer) {
  if (answer) return false;
  if (base::Is(answer.error(), cloudnode::ErrAccountLoginExpired)) {
    api::writeError(w, kErrLoginExpired);
  } else {
    // The cloud could not be had.
    api::writeError(w, api::kStatusBadGateway, base::Error::New("在线好友服务暂时不可用"));
  }
  return true;
}

}  // namespace

void writeSocialProxyResponse(httpserver::ResponseWriter& w, const base::Result<cloudnode::SocialResponse>& answer) {
  if (writeFailure(w, answer)) return;
  const std::string_view type = base::TrimSpace(answer->ContentType);
  // An answer that names no type is taken for JSON.
  w.Headers().Set("Content-Type", type.empty() ? "application/json" : std::string(type));
  writeBody(w, *answer);
}

void writeSocialPeerContent(httpserver::ResponseWriter& w, const base::Result<cloudnode::SocialResponse>& answer) {
  if (writeFailure(w, answer)) return;
  // The type is judged from the bytes; the one the cloud declares is not used, since it may not
  // match the content.
  const std::string sniffed = base::SniffContentType(answer->Body);
  bool inline_image = false;
  for (std::string_view type : kInlineImageTypes) inline_image = inline_image || sniffed == type;
  if (inline_image) {
    w.Headers().Set("Content-Type", sniffed);
  } else {
    w.Headers().Set("Content-Type", "application/octet-stream");
    w.Headers().Set("Content-Disposition", "attachment");
  }
  // Keeps the browser from guessing another type than the one set above.
  w.Headers().Set("X-Content-Type-Options", "nosniff");
  w.Headers().Set("Content-Security-Policy", "sandbox; default-src 'none'");
  writeBody(w, *answer);
}

}  // namespace velmar::social
