// How every social endpoint writes what the cloud answered, or why it could not.
//
// An error decides, even when an answer came with it: ErrAccountLoginExpired is 401
// {"error":"在线登录已过期，请重新登录"}, any other 502 {"error":"在线好友服务暂时不可用"}, the cause never
// shown. Otherwise the cloud's status (502 outside 100..599), its content type trimmed
// ("application/json" when empty), "Cache-Control: no-store" and its body unchanged; no other
// header of the cloud's answer is passed on.
//
// Content a peer uploaded (an image of the business circle) is shown inline only as a raster image:
// its type comes from its leading bytes (PNG, JPEG, GIF or WebP), anything else is an
// "application/octet-stream" attachment, and such an answer always carries nosniff and a sandbox
// policy, so a peer's SVG or HTML never runs as the local page.
// Thread-safety: they use only the writer they are given.
#pragma once

#include "internal/base/result.h"
#include "internal/cloudnode/account.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::social {

void writeSocialProxyResponse(httpserver::ResponseWriter& w, const base::Result<cloudnode::SocialResponse>& answer);

// The same for the bytes of peer content, typed as described above.
void writeSocialPeerContent(httpserver::ResponseWriter& w, const base::Result<cloudnode::SocialResponse>& answer);

}  // namespace velmar::social
