// The browser sign-in of the Manager: PKCE, the loopback callback listener and its handler.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "internal/base/text.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/httpserver/server.h"
#include "internal/openaicodex/errors.h"
#include "internal/openaicodex/manager.h"
#include "internal/openaicodex/oauth_page.h"

namespace velmar::openaicodex {
namespace {

constexpr std::string_view kCallbackHost = "127.0.0.1";

struct Outcome {
  int status;
  std::string_view page;    // what the browser shows
  std::string_view record;  // the record's error; empty for success
};

constexpr Outcome kStateMismatch{400, "登录校验失败，请回到 Orlavanta 重试。",
                                 "ChatGPT 登录校验失败，请重试。"};
constexpr Outcome kNoCode{400, "没有收到授权码，请回到 Orlavanta 重试。", "ChatGPT 没有返回授权码，请重试。"};
constexpr Outcome kExchangeFailed{502, "登录没有完成，请回到 Orlavanta 重试。",
                                  "ChatGPT 登录没有完成，请重试。"};
constexpr Outcome kSaveFailed{500, "登录凭证保存失败，请回到 Orlavanta 重试。", "ChatGPT 登录凭证保存失败。"};
constexpr Outcome kSignedIn{200, "ChatGPT 登录完成，可以关闭这个页面。", ""};
constexpr std::string_view kTimedOut = "ChatGPT 登录已超时，请重新发起登录。";

void WriteOAuthPage(httpserver::ResponseWriter& w, int status, std::string_view message) {
  const std::string page = OAuthPage(message);
  w.Headers().Set("Content-Type", "text/html; charset=utf-8");
  w.Headers().Set("Cache-Control", "no-store");
  w.Headers().Set("Content-Length", std::to_string(page.size()));
  w.WriteHeader(status);
  (void)w.Write(page);
  // Sent now, before the sign-in ends and the listener closes.
  w.Flush();
}

}  // namespace

// What the callback handler and the two tasks of one browser sign-in share.
struct Manager::BrowserAttempt {
  std::string login_id;
  std::string state;
  std::string verifier;
  std::string redirect_uri;
  SignIn sign_in;

  std::mutex serial;  // one callback request at a time

  std::mutex mu;  // guards active, served and all_answered
  std::condition_variable cv;
  int active = 0;       // callback requests being answered
  bool served = false;  // the serving task has returned
  // Set while the sign-in shuts down: ends its grace once no callback request is being answered.
  base::CancelFunc all_answered;
};

base::Result<LoginSession> Manager::StartBrowserLogin(const base::Context& ctx) {
  auto pkce = GeneratePKCE(random_);
  if (!pkce) return base::Fail(NewUserError(kPKCEFailed, pkce.error()));
  auto state = RandomHex(random_, 16);
  if (!state) return base::Fail(NewUserError(kStateFailed, state.error()));

  auto attempt = std::make_shared<BrowserAttempt>();
  BrowserAttempt* raw = attempt.get();
  httpserver::ServerOptions server_options;
  server_options.read_header_timeout = std::chrono::seconds(5);
  // The server's handler holds the attempt only by pointer: the tasks below own both, and the
  // server is closed (its handlers joined) before they let go.
  auto server = std::make_shared<httpserver::Server>(
      [this, raw](httpserver::Request& r, httpserver::ResponseWriter& w) { ServeCallback(*raw, r, w); },
      server_options);
  auto bound = server->Listen(kCallbackHost, std::to_string(callback_port_));
  if (!bound) return base::Fail(NewUserError(kCallbackPortBusy, bound.error()));
  const std::string addr = *bound;
  const int port = std::stoi(addr.substr(addr.rfind(':') + 1));

  auto id = RandomHex(random_, 12);
  if (!id) return base::Fail(NewUserError(kStateFailed, id.error()));

  attempt->login_id = *id;
  attempt->state = std::move(*state);
  attempt->verifier = pkce->Verifier;
  attempt->redirect_uri = CallbackRedirectURI(port);

  LoginSession record;
  record.ID = *id;
  record.Method = std::string(kLoginBrowser);
  record.State = std::string(kLoginPending);
  record.AuthorizationURL =
      AuthorizationURL(endpoints_.AuthURL, pkce->Challenge, attempt->state, attempt->redirect_uri);
  record.CreatedAt = Now().UTC();
  SetLogin(record);

  attempt->sign_in = NewSignIn(ctx);

  tasks_.Go([server, attempt] {
    (void)server->Serve();
    std::lock_guard lock(attempt->mu);
    attempt->served = true;
    attempt->cv.notify_all();
  });
  tasks_.Go([this, server, attempt] {
    attempt->sign_in.ctx.Wait();
    {
      // Open callback requests get a moment to finish their answer.
      auto [answering, all_answered] = base::WithCancel(base::Context::Background());
      {
        std::lock_guard lock(attempt->mu);
        if (attempt->active == 0) all_answered();
        attempt->all_answered = all_answered;
      }
      (void)clock_.WaitFor(answering, options_.CallbackShutdownGrace);
    }
    server->Close();
    {
      std::unique_lock lock(attempt->mu);
      attempt->cv.wait(lock, [&] { return attempt->served; });
    }
    // Pending still means no callback came: the attempt timed out (or the Manager is going away).
    if (auto r = LoginStatus(attempt->login_id); r && r->State == kLoginPending)
      FailLogin(attempt->login_id, kTimedOut);
    attempt->sign_in.cancel();
  });
  return record;
}

void Manager::ServeCallback(BrowserAttempt& attempt, httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (r.Path() != kCallbackPath) return httpserver::WriteNotFound(w);
  {
    std::lock_guard lock(attempt.mu);
    ++attempt.active;
  }
  std::lock_guard serial(attempt.serial);
  const Outcome outcome = [&] {
    const std::vector<std::string> states = r.QueryValues("state");
    if (states.empty() || states.front() != attempt.state) return kStateMismatch;
    const std::string code(base::TrimSpace(r.Query("code")));
    if (code.empty()) return kNoCode;
    auto credential = ExchangeCode(r.Context(), code, attempt.verifier, attempt.redirect_uri);
    if (!credential) return kExchangeFailed;
    if (!SaveSignedIn(r.Context(), *credential)) return kSaveFailed;
    return kSignedIn;
  }();
  // The record is settled before the page goes out, so a browser showing the result never runs
  // ahead of the record the settings screen polls.
  if (outcome.record.empty()) {
    CompleteLogin(attempt.login_id);
  } else {
    FailLogin(attempt.login_id, outcome.record);
  }
  WriteOAuthPage(w, outcome.status, outcome.page);
  {
    std::lock_guard lock(attempt.mu);
    if (--attempt.active == 0 && attempt.all_answered) attempt.all_answered();
  }
  // Any callback request, right or wrong, ends the sign-in and frees the port.
  attempt.sign_in.cancel();
}

}  // namespace velmar::openaicodex
