// Manager: the ChatGPT-account provider "openai-codex".
//
// One Manager is built at start-up and shared by every caller. It keeps the account's credential
// in a CredentialStore (the OS credential store in the program), signs the account in (in the
// system browser with PKCE and a loopback callback, or with a device code), refreshes the
// credential before it expires, and is the model client of the provider: Stream sends one request
// to the Codex Responses backend and decodes its answer (responses_request.h,
// responses_decoder.h). It also lists the account's Codex models (model_list.h) and keeps the
// usage windows that the backend reports (rate_limits.h). The configured model client holds it as
// its "openai-codex" client (llm::configured::Options::OpenAICodex); the API server's settings
// endpoints call the rest.
//
// Sign-in. StartLogin("browser") listens on 127.0.0.1 at the callback port (1455; tests pass 0
// for a free one) for at most the sign-in's life (15 minutes), returns a pending LoginSession
// whose AuthorizationURL the user opens, and serves "/auth/callback": the "state" value must equal
// the one sent, the "code" is exchanged for tokens and saved, the record completes or fails, and
// the listener closes. StartLogin("device_code") asks the sign-in service for a user code, returns
// the record with VerificationURL and UserCode, and polls in the background until the user
// approves, the service refuses, or the sign-in's life ends. Attempts outlive the caller's context
// (they keep its values only); their records stay readable through LoginStatus until Logout.
// Only one browser sign-in can wait at a time (the port is taken); a second fails with
// "callback_port_busy". Nothing of the sign-in is opened by the Manager itself: the web user
// interface opens the returned address.
//
// Credential. Credential(ctx, force) loads the stored credential and, when it expires within 5
// minutes (or force is set), refreshes and saves it first. One lock serialises load, refresh and
// save, so concurrent callers share one refresh: those queued behind it load its result. Waiters
// give up when their own context ends, and every request to the sign-in service has its own
// deadline (OutboundRequestTimeout, never longer than the caller's), so a stalled token endpoint
// cannot hold every model call. A sign-in's save and Logout take the same lock, so a refresh that
// was under way can never write a credential back after Logout deleted it, nor overwrite the
// credential of a sign-in that just finished.
//
// Errors: failures the user should read are UserErrors (errors.h) with their codes and statuses;
// ErrCodexCredentialNotFound when nobody is signed in; the credential store's own errors and the
// context's errors (kCanceled, kDeadlineExceeded, reachable through the UserError's cause) as
// they come. Tokens never appear in an error text, a log line or a file.
//
// Addresses: the sign-in service and the backend default to the real services; EndpointsFromEnv
// reads "VELMAR_OPENAI_AUTH_URL" and "VELMAR_CODEX_BACKEND_URL" so that another deployment, or a
// test's loopback stub, can take their place.
//
// Time: stamps, the credential's expiry, the sign-in's life, the device poll's interval, the
// deadline of each outbound request and the callback's shutdown grace all go by the clock of
// ManagerOptions (the system clock unless one is given), so a test moves them by hand.
//
// Ownership and lifetime: build it with New or NewManager (it is shared through shared_ptr). Its
// destructor ends every sign-in still running and waits for their tasks (at most the 2 s grace of
// an open callback request), so it must not be destroyed from one of its own callbacks. A clock
// it is given is borrowed and must outlive it.
// Thread-safety: every operation may be called from any thread at any time; a returned Stream is
// read by one thread at a time, and may be closed from another.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/context_mutex.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/base/wait_group.h"
#include "internal/httpclient/client.h"
#include "internal/httpclient/proxy.h"
#include "internal/llm/model.h"
#include "internal/openaicodex/credential.h"
#include "internal/openaicodex/encoding.h"
#include "internal/openaicodex/login_session.h"
#include "internal/openaicodex/model_list.h"
#include "internal/openaicodex/oauth.h"
#include "internal/openaicodex/rate_limits.h"

namespace velmar::httpserver {
class Request;
class ResponseWriter;
}  // namespace velmar::httpserver

namespace velmar::openaicodex {

// Gives the HTTP client of one outbound request; nullptr means the default client.
using HTTPClientFactory = std::function<std::shared_ptr<const httpclient::Client>(const base::Context&)>;

inline constexpr std::string_view kAuthURLEnv = "VELMAR_OPENAI_AUTH_URL";
inline constexpr std::string_view kBackendURLEnv = "VELMAR_CODEX_BACKEND_URL";

struct Endpoints {
  std::string AuthURL{kDefaultAuthURL};        // scheme and host, no trailing "/"
  std::string BackendURL{kDefaultBackendURL};  // scheme, host and "/backend-api", no trailing "/"
};
// The addresses named by the environment (trimmed, trailing "/" removed), the real services where
// a variable is unset or blank.
Endpoints EndpointsFromEnv(const httpclient::EnvLookup& env = httpclient::ProcessEnv());

struct ManagerOptions {
  std::shared_ptr<CredentialStore> Store;  // null: the provider is unavailable
  HTTPClientFactory ClientFactory;         // null: the default client for every request
  std::string ClientVersion;               // trimmed; "User-Agent" and the model list
  openaicodex::Endpoints Endpoints;
  // The loopback port of the browser sign-in's callback; 0 picks a free port (tests).
  int CallbackPort = kDefaultCallbackPort;
  const base::Clock* Clock = nullptr;  // null: base::SystemClock()
  RandomSource Random;                 // null: the operating system's generator
  base::Duration LoginTTL = std::chrono::minutes(15);
  // The deadline of each request to the sign-in service (token, device code, device poll).
  base::Duration OutboundRequestTimeout = std::chrono::seconds(30);
  // The device sign-in's poll interval when the service names none, and its growth at "slow_down".
  base::Duration DefaultPollInterval = std::chrono::seconds(5);
  base::Duration SlowDownStep = std::chrono::seconds(5);
  // How long a finished browser sign-in lets open callback requests end before closing.
  base::Duration CallbackShutdownGrace = std::chrono::seconds(2);
};

// A model list is never empty: with an error it is the built-in list.
struct ModelList {
  std::vector<Model> Models;
  std::optional<base::Error> Error;
};

class Manager final : public llm::Client {
 public:
  static std::shared_ptr<Manager> New(ManagerOptions options);
  ~Manager() override;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The account: available (a store exists), signed in (a usable credential, refreshed when due),
  // its account hint, the usage windows; Error "ChatGPT 登录已失效，请重新登录。" when a stored
  // credential cannot be used. Never fails.
  openaicodex::Status Status(const base::Context& ctx);
  // method is "browser" or "device_code", compared exactly. The new pending record, or a UserError.
  base::Result<LoginSession> StartLogin(const base::Context& ctx, std::string_view method);
  // The record with that ID (trimmed), if any.
  std::optional<LoginSession> LoginStatus(std::string_view id) const;
  // Deletes the stored credential, forgets every sign-in record and clears the usage windows; fails
  // ("logout_failed") only when the delete fails, and then changes nothing. Running sign-ins go on.
  base::Status Logout(const base::Context& ctx);
  // A usable credential (see the file comment); ErrCodexCredentialNotFound when none is stored.
  base::Result<openaicodex::Credential> Credential(const base::Context& ctx, bool force);
  // Sets "Authorization", "chatgpt-account-id", "originator" and "User-Agent" of a backend request,
  // replacing earlier values.
  void ApplyHeaders(httpclient::Request& request, const openaicodex::Credential& credential) const;
  // A copy of the current usage windows.
  openaicodex::RateLimits RateLimits() const;
  // The account's Codex models; retries once after a 401 with a refreshed credential.
  ModelList Models(const base::Context& ctx);
  // The model client: one answer of the Codex Responses backend (request.Model is the bare ID).
  base::Result<std::unique_ptr<llm::Stream>> Stream(const base::Context& ctx,
                                                    const llm::Request& request) override;

  const std::string& ClientVersion() const { return client_version_; }
  const openaicodex::Endpoints& Endpoints() const { return endpoints_; }

 private:
  struct BrowserAttempt;
  explicit Manager(ManagerOptions options);

  base::Time Now() const { return clock_.Now(); }
  std::shared_ptr<const httpclient::Client> ClientFor(const base::Context& ctx) const;
  // A sign-in's context: the caller's values, none of its cancellation, LoginTTL long, and ended
  // by the destructor. The registration keeps the destructor's link alive.
  struct SignIn {
    base::Context ctx;
    base::CancelFunc cancel;
    std::shared_ptr<base::Context::Registration> shutdown_link;
  };
  SignIn NewSignIn(const base::Context& caller);

  base::Result<LoginSession> StartBrowserLogin(const base::Context& ctx);
  base::Result<LoginSession> StartDeviceLogin(const base::Context& ctx);
  void PollDeviceLogin(const SignIn& sign_in, const std::string& login_id, const std::string& device_auth_id,
                       const std::string& user_code, base::Duration interval);
  void ServeCallback(BrowserAttempt& attempt, httpserver::Request& r, httpserver::ResponseWriter& w);

  // Token requests: each under its own deadline within ctx.
  base::Result<openaicodex::Credential> RequestToken(const base::Context& ctx, FormFields fields);
  base::Result<openaicodex::Credential> ExchangeCode(const base::Context& ctx, std::string_view code,
                                                     std::string_view verifier,
                                                     std::string_view redirect_uri);
  // Saves a new sign-in's credential under the credential lock.
  base::Status SaveSignedIn(const base::Context& ctx, const openaicodex::Credential& credential);

  void SetLogin(const LoginSession& record);
  void CompleteLogin(const std::string& id);
  void FailLogin(const std::string& id, std::string_view message);
  void UpdateRateLimits(const httpclient::HeaderList& headers);

  base::Result<std::unique_ptr<llm::Stream>> StartStream(const base::Context& ctx,
                                                         const llm::Request& request,
                                                         const openaicodex::Credential& credential,
                                                         bool retry);
  ModelList FetchModels(const base::Context& ctx, bool retry);

  const std::shared_ptr<CredentialStore> store_;
  const HTTPClientFactory client_factory_;
  const std::string client_version_;
  const openaicodex::Endpoints endpoints_;
  const int callback_port_;
  const base::Clock& clock_;
  const RandomSource random_;
  const ManagerOptions options_;

  mutable std::shared_mutex mu_;  // guards logins_ and limits_; never held across I/O
  std::map<std::string, LoginSession> logins_;
  openaicodex::RateLimits limits_;

  base::ContextMutex refresh_mu_;  // serialises load-refresh-save of the credential, sign-in saves and Logout

  // Ends every sign-in when the Manager goes away; tasks_ tracks their tasks.
  base::Context shutdown_ctx_;
  base::CancelFunc shutdown_;
  base::WaitGroup tasks_;
};

// The Manager start-up builds: the addresses of EndpointsFromEnv (the real services unless the
// environment names others), the default timings.
std::shared_ptr<Manager> NewManager(std::shared_ptr<CredentialStore> store, HTTPClientFactory factory,
                                    std::string_view client_version);

}  // namespace velmar::openaicodex
