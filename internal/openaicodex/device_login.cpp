// The device-code sign-in of the Manager: the user-code request and the polling task.
#include "internal/base/json.h"
#include "internal/httpclient/url.h"
#include "internal/openaicodex/errors.h"
#include "internal/openaicodex/manager.h"

namespace velmar::openaicodex {
namespace {

constexpr size_t kMaxAnswerBytes = size_t{64} << 10;

constexpr std::string_view kPollTimedOut = "ChatGPT 设备码登录已超时，请重试。";
constexpr std::string_view kPollUnusable = "ChatGPT 返回了无法识别的登录结果。";
constexpr std::string_view kPollRefused = "ChatGPT 设备码登录失败，请重试。";
constexpr std::string_view kExchangeFailed = "ChatGPT 登录没有完成，请重试。";
constexpr std::string_view kSaveFailed = "ChatGPT 登录凭证保存失败。";

}  // namespace

base::Result<LoginSession> Manager::StartDeviceLogin(const base::Context& ctx) {
  SignIn sign_in = NewSignIn(ctx);
  // Every failure below ends the sign-in's context and leaves no record.
  struct Release {
    SignIn* s;
    ~Release() {
      if (s) s->cancel();
    }
  } release{&sign_in};

  httpclient::Request req;
  req.method = "POST";
  req.url = endpoints_.AuthURL + "/api/accounts/deviceauth/usercode";
  VELMAR_TRY(httpclient::ParseURL(req.url));
  req.headers = {{"Content-Type", "application/json"}};
  req.body = base::EncodeJson(base::Json{{"client_id", std::string(kClientID)}});
  auto [rctx, cancel_request] = base::WithTimeout(sign_in.ctx, options_.OutboundRequestTimeout, clock_);
  auto resp = ClientFor(rctx)->Do(rctx, std::move(req));
  if (!resp) {
    cancel_request();
    return base::Fail(NewUserError(kDeviceCodeUnreachable, resp.error()));
  }
  if (resp->status_code < 200 || resp->status_code > 299) {
    resp->body.Close();
    cancel_request();
    return base::Fail(NewUserError(WithStatus(kDeviceCodeRefused, resp->status_code)));
  }
  auto body = resp->body.ReadAll(kMaxAnswerBytes);
  resp->body.Close();
  cancel_request();
  if (!body) return base::Fail(NewUserError(kDeviceCodeInvalid, body.error()));
  auto answer = ParseDeviceCodeAnswer(*body, options_.DefaultPollInterval);
  if (!answer) return base::Fail(NewUserError(kDeviceCodeInvalid, answer.error()));

  auto id = RandomHex(random_, 12);
  if (!id) return base::Fail(NewUserError(kStateFailed, id.error()));
  LoginSession record;
  record.ID = *id;
  record.Method = std::string(kLoginDeviceCode);
  record.State = std::string(kLoginPending);
  record.VerificationURL = endpoints_.AuthURL + "/codex/device";
  record.UserCode = answer->UserCode;
  record.CreatedAt = Now().UTC();
  SetLogin(record);

  release.s = nullptr;  // the polling task owns the sign-in from here
  tasks_.Go([this, sign_in = std::move(sign_in), login_id = record.ID,
             device = std::move(answer->DeviceAuthID), user_code = answer->UserCode,
             interval = answer->Interval] {
    PollDeviceLogin(sign_in, login_id, device, user_code, interval);
    sign_in.cancel();
  });
  return record;
}

void Manager::PollDeviceLogin(const SignIn& sign_in, const std::string& login_id,
                              const std::string& device_auth_id, const std::string& user_code,
                              base::Duration interval) {
  const base::Context& ctx = sign_in.ctx;
  const std::string body =
      base::EncodeJson(base::Json{{"device_auth_id", device_auth_id}, {"user_code", user_code}});
  for (bool first = true;; first = false) {
    if ((!first && !clock_.WaitFor(ctx, interval)) || ctx.Done()) return FailLogin(login_id, kPollTimedOut);

    httpclient::Request req;
    req.method = "POST";
    req.url = endpoints_.AuthURL + "/api/accounts/deviceauth/token";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = body;
    auto [rctx, cancel_request] = base::WithTimeout(ctx, options_.OutboundRequestTimeout, clock_);
    auto resp = ClientFor(rctx)->Do(rctx, std::move(req));
    if (!resp) {
      cancel_request();
      continue;  // not fatal: the next poll may get through
    }
    auto text = resp->body.ReadAll(kMaxAnswerBytes);
    resp->body.Close();
    cancel_request();
    if (!text) continue;  // the answer broke off: as a transport failure
    const int status = resp->status_code;

    if (status >= 200 && status <= 299) {
      auto answer = ParseDevicePollAnswer(*text);
      if (!answer) return FailLogin(login_id, kPollUnusable);
      auto credential = ExchangeCode(ctx, answer->AuthorizationCode, answer->CodeVerifier,
                                     endpoints_.AuthURL + "/deviceauth/callback");
      if (!credential) return FailLogin(login_id, kExchangeFailed);
      if (!SaveSignedIn(ctx, *credential)) return FailLogin(login_id, kSaveFailed);
      return CompleteLogin(login_id);
    }
    if (status == 403 || status == 404) continue;  // not approved yet
    if (text->find("slow_down") != std::string::npos) {
      interval += options_.SlowDownStep;
      continue;
    }
    return FailLogin(login_id, kPollRefused);
  }
}

}  // namespace velmar::openaicodex
