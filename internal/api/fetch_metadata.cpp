/*
 * Answers /api and /v1 requests that the browser's headers mark as sent by another site with an
 * origin error, and passes all others to the next handler.
 */
#include "internal/api/fetch_metadata.h"

#include <string>
#include <string_view>
#include <utility>

#include "internal/api/cross_origin.h"
#include "internal/api/error_response.h"
#include "internal/api/request_errors.h"
#include "internal/base/text.h"

namespace velmar::api {
namespace {

bool UnderPrefix(std::string_view path, std::string_view folder) {
  // Needs a slash or the end after the folder: /api and /api/runs match, /apiary does not.
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

bool APIPath(std::string_view path) { return UnderPrefix(path, "/api") || UnderPrefix(path, "/v1"); }

}  // namespace

bool fromAnotherSite(const httpserver::Request& r) {
  if (!APIPath(r.Path())) return false;
  const std::string origin = r.Headers().Get("Origin");
  // A non-blank Origin decides alone; Sec-Fetch-Site is consulted only when there is none.
  if (!base::TrimSpace(origin).empty()) return !originAllowed(origin, r.Host());
  const std::string site = base::LowerTrimmed(r.Headers().Get("Sec-Fetch-Site"));
  return site == "cross-site" || site == "same-site";
}

httpserver::Handler withFetchMetadata(httpserver::Handler next) {
  return [next = std::move(next)](httpserver::Request& r, httpserver::ResponseWriter& w) {
    if (fromAnotherSite(r)) {
      writeError(w, kErrOriginNotAllowed);
      return;
    }
    next(r, w);
  };
}

}  // namespace velmar::api
