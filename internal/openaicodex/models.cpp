// The Manager's Codex model list.
#include "internal/httpclient/url.h"
#include "internal/openaicodex/errors.h"
#include "internal/openaicodex/manager.h"

namespace velmar::openaicodex {
namespace {

// 2,097,152 bytes. A longer body makes the read fail, which is reported as an invalid list.
constexpr size_t kMaxModelListBytes = size_t{2} << 20;

ModelList Fallback(base::Error err) { return {FallbackModels(), std::move(err)}; }

}  // namespace

ModelList Manager::Models(const base::Context& ctx) { return FetchModels(ctx, true); }

// Every failure returns the built-in list together with the error, so callers have something to
// show. retry allows one forced credential refresh after a 401; the second round passes false,
// which bounds the recursion at two requests.
ModelList Manager::FetchModels(const base::Context& ctx, bool retry) {
  auto credential = Credential(ctx, false);
  if (!credential) return Fallback(credential.error());
  const std::string version = CatalogClientVersion(client_version_);
  httpclient::Request req;
  req.method = "GET";
  req.url = endpoints_.BackendURL + "/codex/models?client_version=" + httpclient::QueryEscape(version);
  if (auto parsed = httpclient::ParseURL(req.url); !parsed) return Fallback(parsed.error());
  ApplyHeaders(req, *credential);
  auto resp = ClientFor(ctx)->Do(ctx, std::move(req));
  if (!resp) return Fallback(NewUserError(kModelsUnavailable, resp.error()));
  // On the second round a 401 skips this branch and is reported below with its status.
  if (resp->status_code == 401 && retry) {
    resp->body.Close();
    if (auto fresh = Credential(ctx, true); !fresh) return Fallback(fresh.error());
    return FetchModels(ctx, false);
  }
  if (resp->status_code < 200 || resp->status_code > 299) {
    resp->body.Close();
    return Fallback(NewUserError(WithStatus(kModelsUnavailable, resp->status_code)));
  }
  // Done before the body is read, so the usage windows are taken even when the list proves
  // unreadable or empty.
  UpdateRateLimits(resp->headers);
  auto body = resp->body.ReadAll(kMaxModelListBytes);
  resp->body.Close();
  if (!body) return Fallback(NewUserError(kModelsInvalid, body.error()));
  // Filters with the same version that was sent in the query.
  auto models = ParseModelList(*body, version);
  if (!models) return Fallback(NewUserError(kModelsInvalid, models.error()));
  if (models->empty()) return Fallback(NewUserError(kModelsEmpty));
  return {std::move(*models), std::nullopt};
}

}  // namespace velmar::openaicodex
