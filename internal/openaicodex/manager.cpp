#include "internal/openaicodex/manager.h"

#include <mutex>

#include "internal/base/text.h"
#include "internal/httpclient/url.h"
#include "internal/openaicodex/errors.h"

namespace velmar::openaicodex {
namespace {

constexpr base::Duration kRefreshMargin = std::chrono::minutes(5);

}  // namespace

Endpoints EndpointsFromEnv(const httpclient::EnvLookup& env) {
  Endpoints e;
  e.AuthURL = httpclient::CleanBaseURL(env(kAuthURLEnv).value_or(""), kDefaultAuthURL);
  e.BackendURL = httpclient::CleanBaseURL(env(kBackendURLEnv).value_or(""), kDefaultBackendURL);
  return e;
}

std::shared_ptr<Manager> Manager::New(ManagerOptions options) {
  return std::shared_ptr<Manager>(new Manager(std::move(options)));
}

std::shared_ptr<Manager> NewManager(std::shared_ptr<CredentialStore> store, HTTPClientFactory factory,
                                    std::string_view client_version) {
  ManagerOptions o;
  o.Store = std::move(store);
  o.ClientFactory = std::move(factory);
  o.ClientVersion = std::string(client_version);
  o.Endpoints = EndpointsFromEnv();
  return Manager::New(std::move(o));
}

Manager::Manager(ManagerOptions options)
    : store_(options.Store),
      client_factory_(options.ClientFactory
                          ? options.ClientFactory
                          : [](const base::Context&) { return httpclient::DefaultClient(); }),
      client_version_(base::TrimSpace(options.ClientVersion)),
      endpoints_{httpclient::CleanBaseURL(options.Endpoints.AuthURL, kDefaultAuthURL),
                 httpclient::CleanBaseURL(options.Endpoints.BackendURL, kDefaultBackendURL)},
      callback_port_(options.CallbackPort),
      clock_(options.Clock ? *options.Clock : base::SystemClock()),
      random_(options.Random ? options.Random : SystemRandom()),
      options_(std::move(options)) {
  std::tie(shutdown_ctx_, shutdown_) = base::WithCancel(base::Context::Background());
}

Manager::~Manager() {
  shutdown_();
  tasks_.Wait();
}

std::shared_ptr<const httpclient::Client> Manager::ClientFor(const base::Context& ctx) const {
  std::shared_ptr<const httpclient::Client> c = client_factory_(ctx);
  return c ? c : httpclient::DefaultClient();
}

Manager::SignIn Manager::NewSignIn(const base::Context& caller) {
  SignIn s;
  std::tie(s.ctx, s.cancel) = base::WithTimeout(base::WithoutCancel(caller), options_.LoginTTL, clock_);
  s.shutdown_link = std::make_shared<base::Context::Registration>(shutdown_ctx_.OnDone(s.cancel));
  return s;
}

openaicodex::Status Manager::Status(const base::Context& ctx) {
  openaicodex::Status st;
  st.Available = store_ != nullptr;
  st.RateLimits = RateLimits();
  if (!st.Available) return st;
  auto cred = Credential(ctx, false);
  if (cred) {
    st.Authenticated = true;
    st.AccountIDHint = AccountIDHint(cred->AccountID);
  } else if (!cred.error().Is(ErrCodexCredentialNotFound)) {
    st.Error = "ChatGPT 登录已失效，请重新登录。";
  }
  return st;
}

base::Result<LoginSession> Manager::StartLogin(const base::Context& ctx, std::string_view method) {
  if (!store_) return base::Fail(NewUserError(kAuthUnavailable));
  if (method == kLoginBrowser) return StartBrowserLogin(ctx);
  if (method == kLoginDeviceCode) return StartDeviceLogin(ctx);
  return base::Fail(NewUserError(kInvalidLoginMethod));
}

std::optional<LoginSession> Manager::LoginStatus(std::string_view id) const {
  std::shared_lock lock(mu_);
  auto it = logins_.find(std::string(base::TrimSpace(id)));
  if (it == logins_.end()) return std::nullopt;
  return it->second;
}

base::Status Manager::Logout(const base::Context& ctx) {
  if (!store_) return base::Ok();
  // A refresh under way finishes (or gives up) first, so it cannot save the credential again.
  VELMAR_TRY(refresh_mu_.Lock(ctx));
  base::ContextMutexGuard guard(refresh_mu_);
  if (auto st = store_->Delete(ctx); !st) return base::Fail(NewUserError(kLogoutFailed, st.error()));
  std::unique_lock lock(mu_);
  logins_.clear();
  limits_ = {};
  return base::Ok();
}

base::Result<openaicodex::Credential> Manager::Credential(const base::Context& ctx, bool force) {
  if (!store_) return base::Fail(ErrCodexCredentialNotFound);
  VELMAR_TRY(refresh_mu_.Lock(ctx));
  base::ContextMutexGuard guard(refresh_mu_);
  VELMAR_ASSIGN_OR_RETURN(openaicodex::Credential stored, store_->Load(ctx));
  if (!force && stored.ExpiresAt.After(Now().Add(kRefreshMargin))) return stored;
  // A failed refresh leaves the stored credential as it was; the next use tries again.
  VELMAR_ASSIGN_OR_RETURN(openaicodex::Credential fresh,
                          RequestToken(ctx, RefreshFields(stored.RefreshToken)));
  if (auto st = store_->Save(ctx, fresh); !st)
    return base::Fail(NewUserError(kCredentialStoreFailed, st.error()));
  return fresh;
}

base::Status Manager::SaveSignedIn(const base::Context& ctx, const openaicodex::Credential& credential) {
  VELMAR_TRY(refresh_mu_.Lock(ctx));
  base::ContextMutexGuard guard(refresh_mu_);
  return store_->Save(ctx, credential);
}

void Manager::ApplyHeaders(httpclient::Request& request, const openaicodex::Credential& credential) const {
  auto set = [&](std::string_view name, std::string value) {
    std::erase_if(request.headers,
                  [&](const auto& h) { return base::ToLowerASCII(h.first) == base::ToLowerASCII(name); });
    request.headers.emplace_back(std::string(name), std::move(value));
  };
  set("Authorization", "Bearer " + credential.AccessToken);
  set("chatgpt-account-id", credential.AccountID);
  set("originator", "pi");
  set("User-Agent", "pi/velmar-go-" + (client_version_.empty() ? std::string("dev") : client_version_));
}

openaicodex::RateLimits Manager::RateLimits() const {
  std::shared_lock lock(mu_);
  return limits_;
}

void Manager::UpdateRateLimits(const httpclient::HeaderList& headers) {
  std::optional<openaicodex::RateLimits> fresh = RateLimitsFromHeaders(headers, Now());
  if (!fresh) return;
  std::unique_lock lock(mu_);
  limits_ = std::move(*fresh);
}

void Manager::SetLogin(const LoginSession& record) {
  std::unique_lock lock(mu_);
  logins_[record.ID] = record;
}

void Manager::CompleteLogin(const std::string& id) {
  const base::Time now = Now().UTC();
  std::unique_lock lock(mu_);
  auto it = logins_.find(id);
  if (it == logins_.end()) return;  // forgotten by a sign-out meanwhile
  it->second.State = std::string(kLoginCompleted);
  it->second.Error.clear();
  it->second.CompletedAt = now;
}

void Manager::FailLogin(const std::string& id, std::string_view message) {
  const base::Time now = Now().UTC();
  std::unique_lock lock(mu_);
  auto it = logins_.find(id);
  if (it == logins_.end() || it->second.State == kLoginCompleted) return;
  it->second.State = std::string(kLoginFailed);
  it->second.Error = std::string(message);
  it->second.CompletedAt = now;
}

}  // namespace velmar::openaicodex
