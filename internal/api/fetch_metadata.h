// The fetch-metadata layer of the local API: a page of another site may not read the API, nor make
// it do work by only reading (an <img> whose address is a GET of /api/project-status runs git in a
// folder the page chose). A browser names where a request comes from in "Sec-Fetch-Site" and, for
// most requests a page makes, in "Origin". A request to the API's paths ("/api/..." and "/v1/...")
// is refused with 403 {"error":"origin not allowed"}, whatever its method, when:
//   - its Origin is present and not allowed (originAllowed of cross_origin.h: the page's own origin
//     or a desktop shell page), or
//   - it has no Origin and its Sec-Fetch-Site is "cross-site" or "same-site" (another port of this
//     machine is the same site).
// An allowed Origin decides alone: the desktop shell's pages are another site by the browser's
// rules and still call the API. The page itself and its assets (every other path) stay open to
// navigation; a request without these headers (a program that is not a browser: the pet, the
// mobile relay, curl) passes unchanged.
//
// Thread-safety: the handler may serve many requests at once.
#pragma once

#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api {

// True when the request is to be refused as described above.
bool fromAnotherSite(const httpserver::Request& r);

httpserver::Handler withFetchMetadata(httpserver::Handler next);

}  // namespace velmar::api
