// Token requests of the Manager: the code exchange of both sign-ins and the refresh.
#include "internal/httpclient/url.h"
#include "internal/openaicodex/errors.h"
#include "internal/openaicodex/manager.h"

namespace velmar::openaicodex {
namespace {

constexpr size_t kMaxAnswerBytes = size_t{64} << 10;

}  // namespace

base::Result<openaicodex::Credential> Manager::RequestToken(const base::Context& ctx, FormFields fields) {
  // Each request has its own deadline within the caller's, so that a token endpoint that stalls
  // releases the credential lock it is called under.
  auto [rctx, cancel] = base::WithTimeout(ctx, options_.OutboundRequestTimeout, clock_);
  struct Release {
    base::CancelFunc& f;
    ~Release() { f(); }
  } release{cancel};

  httpclient::Request req;
  req.method = "POST";
  req.url = endpoints_.AuthURL + "/oauth/token";
  VELMAR_TRY(httpclient::ParseURL(req.url));
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = httpclient::FormEncode(std::move(fields));
  auto resp = ClientFor(rctx)->Do(rctx, std::move(req));
  if (!resp) return base::Fail(NewUserError(kTokenRequestFailed, resp.error()));
  if (resp->status_code < 200 || resp->status_code > 299) {
    resp->body.Close();
    return base::Fail(NewUserError(WithStatus(kTokenRejected, resp->status_code)));
  }
  auto body = resp->body.ReadAll(kMaxAnswerBytes);
  resp->body.Close();
  if (!body) return base::Fail(NewUserError(kTokenInvalid, body.error()));
  auto answer = ParseTokenAnswer(*body);
  if (!answer) return base::Fail(NewUserError(kTokenInvalid, answer.error()));
  auto account = ExtractAccountID(answer->AccessToken);
  if (!account) return base::Fail(NewUserError(kAccountMissing, account.error()));
  openaicodex::Credential c;
  c.AccessToken = std::move(answer->AccessToken);
  c.RefreshToken = std::move(answer->RefreshToken);
  c.ExpiresAt = TokenExpiry(Now(), answer->ExpiresIn);
  c.AccountID = std::move(*account);
  return c;
}

base::Result<openaicodex::Credential> Manager::ExchangeCode(const base::Context& ctx, std::string_view code,
                                                            std::string_view verifier,
                                                            std::string_view redirect_uri) {
  return RequestToken(ctx, ExchangeCodeFields(code, verifier, redirect_uri));
}

}  // namespace velmar::openaicodex
