// The ChatGPT account of the model settings: status, sign-in start and progress, sign-out and the
// Codex model list, all on the account the group was given.
#include <chrono>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/routes.h"
#include "internal/base/text.h"
#include "internal/openaicodex/errors.h"
#include "internal/openaicodex/manager.h"

namespace velmar::api::settings {
namespace {

// Bounds the model listing alone; the other handlers run on the request's own context.
constexpr std::chrono::seconds kCodexModelsTimeout{20};

struct OpenAICodexLoginRequest {
  openaicodex::LoginMethod Method;
};

constexpr auto JsonFields(std::type_identity<OpenAICodexLoginRequest>) {
  return std::tuple{base::JsonField("method", &OpenAICodexLoginRequest::Method)};
}

// Wraps the status in an object under "status", the shape shared by the status reply and the
// sign-out reply.
struct StatusPayload {
  openaicodex::Status Status;
};
constexpr auto JsonFields(std::type_identity<StatusPayload>) {
  return std::tuple{base::JsonField("status", &StatusPayload::Status)};
}

// Shared by the sign-in start and its progress query, so a client reads both replies the same way.
struct LoginPayload {
  openaicodex::LoginSession Login;
};
constexpr auto JsonFields(std::type_identity<LoginPayload>) {
  return std::tuple{base::JsonField("login", &LoginPayload::Login)};
}

struct CodexModelsPayload {
  std::vector<openaicodex::Model> Models;
  std::string Warning;  // why the list is the built-in one
};
constexpr auto JsonFields(std::type_identity<CodexModelsPayload>) {
  using base::JsonField;
  // An empty warning is left out of the JSON, so the member's presence alone tells a client that
  // the listing reported an error.
  return std::tuple{JsonField("models", &CodexModelsPayload::Models),
                    JsonField("warning", &CodexModelsPayload::Warning, base::Omit::kEmpty)};
}

// For requests that need an account manager when the group was given none.
base::Error unavailable(std::string text) { return base::Error::New(std::move(text), base::ErrorKind::kUnavailable); }

const base::Error kErrBadLoginRequest =
    base::Error::Sentinel("登录请求格式不正确", base::ErrorKind::kInvalidArgument);
// Stands in for whatever error LoginStatus returns, so the cause does not show in the reply.
const base::Error kErrUnknownLogin =
    base::Error::Sentinel("没有找到这次登录任务", base::ErrorKind::kNotFound);
const base::Error kErrCodexFailed =
    base::Error::Sentinel("Codex 服务暂时不可用，请稍后重试", base::ErrorKind::kInternal);

// A UserError answers with its own status (400 outside 400 to 599), the provider's table rather than
// the kind's, and message; anything else is a generic failure, so that no internal text reaches the
// screen.
void writeOpenAICodexError(httpserver::ResponseWriter& w, const base::Error& err) {
  if (const openaicodex::UserError* user = openaicodex::AsUserError(err)) {
    // A status of 401 or 503 passes through, while 0 or 200 becomes 400, so an error is not sent
    // with a success code.
    const int status = user->StatusCode >= 400 && user->StatusCode <= 599 ? user->StatusCode : 400;
    return writeError(w, status, base::Error::New(user->Message));
  }
  writeError(w, kErrCodexFailed);
}

}  // namespace

void SettingsRoutes::handleOpenAICodexStatus(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // Without an account manager this answers 200 with a default status and no error, so the
  // settings screen can still load.
  writeJSON(w, 200, StatusPayload{open_ai_codex_ ? open_ai_codex_->Status(r.Context()) : openaicodex::Status{}});
}

void SettingsRoutes::handleOpenAICodexLogin(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!open_ai_codex_) return writeError(w, unavailable("当前环境无法使用 ChatGPT 登录"));
  OpenAICodexLoginRequest req;
  // The reader's own error is dropped in favour of one fixed text.
  if (!readJSON(r, req)) return writeError(w, kErrBadLoginRequest);
  auto login = open_ai_codex_->StartLogin(r.Context(), req.Method);
  if (!login) return writeOpenAICodexError(w, login.error());
  // Answers 202 because the sign-in is only started here; its progress is asked for through
  // handleOpenAICodexLoginStatus.
  writeJSON(w, 202, LoginPayload{std::move(*login)});
}

void SettingsRoutes::handleOpenAICodexLoginStatus(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!open_ai_codex_) return writeError(w, unavailable("当前环境无法使用 ChatGPT 登录"));
  auto login = open_ai_codex_->LoginStatus(base::TrimSpace(r.PathValue("loginId")));
  if (!login) return writeError(w, kErrUnknownLogin);
  writeJSON(w, 200, LoginPayload{std::move(*login)});
}

void SettingsRoutes::handleOpenAICodexLogout(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // With no account manager there is nothing to sign out of, so this succeeds with a default
  // status where the sign-in handlers report unavailable.
  if (!open_ai_codex_) return writeJSON(w, 200, StatusPayload{});
  if (base::Status out = open_ai_codex_->Logout(r.Context()); !out) return writeOpenAICodexError(w, out.error());
  // The status is asked for again after the sign-out, so the reply shows what the manager now
  // reports.
  writeJSON(w, 200, StatusPayload{open_ai_codex_->Status(r.Context())});
}

void SettingsRoutes::handleOpenAICodexModels(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!open_ai_codex_) return writeError(w, unavailable("当前环境无法使用 Codex 模型"));
  // Derived from the request's context, so the listing ends at whichever comes first, the end of
  // the request or the timeout measured on clock_.
  auto [ctx, cancel] = base::WithTimeout(r.Context(), kCodexModelsTimeout, *clock_);
  openaicodex::ModelList list = open_ai_codex_->Models(ctx);
  // The listing has returned by now, so the timeout can be released before the reply is written.
  cancel();
  if (!list.Error) return writeJSON(w, 200, CodexModelsPayload{std::move(list.Models), ""});
  // A 401 is the one listing error answered as an error, since it concerns the account and not the
  // list.
  if (const openaicodex::UserError* user = openaicodex::AsUserError(*list.Error); user && user->StatusCode == 401) {
    return writeOpenAICodexError(w, *list.Error);
  }
  // Other errors still answer 200, with the models the manager returned and the error's text as
  // the warning.
  writeJSON(w, 200, CodexModelsPayload{std::move(list.Models), list.Error->Text()});
}

}  // namespace velmar::api::settings
