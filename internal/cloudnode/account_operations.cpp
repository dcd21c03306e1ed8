// The account operations of the manager: sign-in, company claim, state, the authenticated social
// call with its refresh, sign-out.
#include <openssl/crypto.h>

#include "internal/base/json.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/manager.h"
#include "internal/cloudnode/server_url.h"
#include "internal/httpclient/client.h"

namespace velmar::cloudnode {

namespace {

// The most of a cloud answer the node reads; a longer one is refused.
constexpr size_t kMaxSocialAnswerBytes = 12 * 1024 * 1024;

constexpr std::string_view kRefreshPath = "/v1/auth/refresh";
constexpr std::string_view kLogoutPath = "/v1/auth/logout";
constexpr std::string_view kClaimPath = "/v1/companies/claim-current";

// The cloud's wire form, with snake_case names; the credential store entry holds the same pair
// under camelCase names.
struct RemoteTokens {
  std::string AccessToken;
  std::string RefreshToken;
};
constexpr auto JsonFields(std::type_identity<RemoteTokens>) {
  using base::JsonField;
  return std::tuple{JsonField("access_token", &RemoteTokens::AccessToken),
                    JsonField("refresh_token", &RemoteTokens::RefreshToken)};
}

// Decoded from sign-in and refresh answers alike; a refresh uses only Tokens.
struct RemoteSignIn {
  base::JsonValue User;
  base::JsonValue Profile;
  RemoteTokens Tokens;
};
constexpr auto JsonFields(std::type_identity<RemoteSignIn>) {
  using base::JsonField;
  return std::tuple{JsonField("user", &RemoteSignIn::User), JsonField("profile", &RemoteSignIn::Profile),
                    JsonField("tokens", &RemoteSignIn::Tokens)};
}

struct RemoteEnvelope {
  RemoteSignIn Data;
};
constexpr auto JsonFields(std::type_identity<RemoteEnvelope>) {
  return std::tuple{base::JsonField("data", &RemoteEnvelope::Data)};
}

struct RefreshRequest {
  std::string RefreshToken;
};
constexpr auto JsonFields(std::type_identity<RefreshRequest>) {
  return std::tuple{base::JsonField("refresh_token", &RefreshRequest::RefreshToken)};
}

struct ClaimRequest {
  std::string NodeSecret;
};
constexpr auto JsonFields(std::type_identity<ClaimRequest>) {
  return std::tuple{base::JsonField("node_secret", &ClaimRequest::NodeSecret)};
}

// What the client gets after a sign-in. It has no token member, so encoding it cannot pass the
// cloud's tokens on.
struct SignInAnswer {
  base::JsonValue User;
  base::JsonValue Profile;
};
constexpr auto JsonFields(std::type_identity<SignInAnswer>) {
  using base::JsonField;
  return std::tuple{JsonField("user", &SignInAnswer::User), JsonField("profile", &SignInAnswer::Profile)};
}
struct SignInEnvelope {
  SignInAnswer Data;
};
constexpr auto JsonFields(std::type_identity<SignInEnvelope>) {
  return std::tuple{base::JsonField("data", &SignInEnvelope::Data)};
}

bool is2xx(int status) { return status >= 200 && status <= 299; }

// The sign-in (or refresh) answer's "data", with both tokens present; else the cloud's refusal.
base::Result<RemoteSignIn> decodeSignIn(const std::string& body) {
  auto json = base::ParseJson(body);
  RemoteEnvelope envelope;
  // Text that is not JSON, a value that is not an object and members of the wrong type all end in
  // the same error, so callers need not tell them apart.
  if (!json || !json->is_object() || !base::FromJson(*json, envelope)) return base::Fail(ErrCloudRejected);
  // Checked here because a 2xx answer may still lack a token, and saving half a pair would leave
  // an account file that load refuses.
  if (envelope.Data.Tokens.AccessToken.empty() || envelope.Data.Tokens.RefreshToken.empty()) {
    return base::Fail(ErrCloudRejected);
  }
  return envelope.Data;
}

// Compared in constant time, so a refused token's check says nothing of the stored one by timing.
bool sameToken(std::string_view a, std::string_view b) {
  // The size test comes first because CRYPTO_memcmp reads a.size() bytes from both sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Serves the account file and the node credential alike: the file is absent, as opposed to present
// but unreadable.
bool signedOut(const base::Error& err) { return base::Is(err, ErrCredentialFileNotFound); }

}  // namespace

const std::string& Manager::accountCredentialPath() const { return account_file_.path(); }

base::Result<AccountCredential> Manager::loadAccountCredential(const base::Context& ctx) const {
  return account_file_.load(ctx);
}

// Takes no operation_mu_, so it can store newer tokens while a request holds the lock;
// refreshAccount allows for that by loading the account again after a refusal.
base::Status Manager::saveAccountCredential(const base::Context& ctx,
                                            const AccountCredential& credential) const {
  return account_file_.save(ctx, credential);
}

base::Result<std::string> Manager::socialServerURL(const base::Context& ctx) const {
  // A configured server wins. Without one the node's own server is used, and if that credential
  // cannot be loaded the caller sees an invalid server URL, not the file error, which would read
  // as signed out.
  if (!default_server_url_.empty()) return normalizeServerURL(default_server_url_);
  auto node = credential_file_.loadCredential(ctx);
  if (!node) return base::Fail(ErrInvalidServerURL);
  return normalizeServerURL(node->ServerURL);
}

// One plain request: no lock, no renewal. A status such as 401 or 500 comes back as an answer, and
// only a failure to get or read one is an error.
base::Result<SocialResponse> Manager::doSocialHTTP(const base::Context& ctx, const std::string& server_url,
                                                   std::string_view method, std::string_view path,
                                                   std::string_view access_token,
                                                   const std::string& body) const {
  // The path is appended as it is, so it must bring its own leading slash.
  httpclient::Request request{
      .method = std::string(method), .url = server_url + std::string(path), .body = body};
  if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  // An empty token means the request goes out without Authorization, as sign-in and refresh need.
  if (!access_token.empty())
    request.headers.emplace_back("Authorization", "Bearer " + std::string(access_token));
  auto response = client_->Do(ctx, std::move(request));
  if (!response) return base::Fail(ErrCloudUnavailable);
  return readSocialResponse(*response);
}

base::Result<SocialResponse> Manager::readSocialResponse(httpclient::Response& response) {
  // Asks for one byte more than allowed so that an oversized body can be told from one that just
  // fits: 12,582,912 bytes pass, 12,582,913 are refused instead of being cut short.
  auto text = response.body.ReadAll(kMaxSocialAnswerBytes + 1);
  response.body.Close();
  if (!text) return base::Fail(ErrCloudUnavailable);
  if (text->size() > kMaxSocialAnswerBytes) return base::Fail(ErrCloudRejected);
  std::string content_type = response.Header("Content-Type");
  if (content_type.empty()) content_type = "application/json";
  return SocialResponse{
      .Status = response.status_code, .ContentType = std::move(content_type), .Body = std::move(*text)};
}

base::Result<SocialResponse> Manager::RegisterAccount(const base::Context& ctx, const std::string& body) {
  // The last argument is the status the client sees on success, whichever 2xx the cloud used.
  return authenticateAccount(ctx, "/v1/auth/register", body, 201);
}

base::Result<SocialResponse> Manager::LoginAccount(const base::Context& ctx, const std::string& body) {
  return authenticateAccount(ctx, "/v1/auth/login", body, 200);
}

base::Result<SocialResponse> Manager::authenticateAccount(const base::Context& ctx, std::string_view path,
                                                          const std::string& body, int success_status) {
  // Held across the network calls, so sign-in, sign-out, claim and social requests run one after
  // another and none of them sees another's half-done change of account.
  std::lock_guard operation(operation_mu_);
  VELMAR_ASSIGN_OR_RETURN(const std::string server_url, socialServerURL(ctx));
  VELMAR_ASSIGN_OR_RETURN(SocialResponse answer, doSocialHTTP(ctx, server_url, "POST", path, "", body));
  // A refusal goes to the client with the cloud's own status and body; the stored account, if
  // there is one, stays as it was.
  if (!is2xx(answer.Status)) return answer;
  VELMAR_ASSIGN_OR_RETURN(const RemoteSignIn signed_in, decodeSignIn(answer.Body));

  const AccountCredential credential{.Version = 1,
                                     .ServerURL = server_url,
                                     .AccessToken = signed_in.Tokens.AccessToken,
                                     .RefreshToken = signed_in.Tokens.RefreshToken,
                                     .User = signed_in.User,
                                     .Profile = signed_in.Profile,
                                     .UpdatedAt = now()};
  // Done before the save, so a failed claim leaves an earlier account in place. The session just
  // opened is then closed at the cloud as a best effort, and the claim's error is the one
  // reported.
  if (auto associated = associateBoundCompany(ctx, credential); !associated) {
    (void)doSocialHTTP(ctx, server_url, "POST", kLogoutPath, credential.AccessToken, "");
    return base::Fail(associated.error());
  }
  if (auto saved = account_file_.save(ctx, credential); !saved) {
    return base::Fail(WithCause(ErrCredentialStorage, saved.error()));
  }
  // Comes after the save, so an open stream is cut only once the account has really changed; every
  // earlier return leaves it running.
  endSocialEventStream();
  const SignInEnvelope local{.Data = {.User = credential.User, .Profile = credential.Profile}};
  return SocialResponse{.Status = success_status,
                        .ContentType = "application/json",
                        .Body = base::EncodeJson(base::ToJson(local))};
}

// Ties the node's company to the account during sign-in. A node without a credential has nothing
// to claim, which counts as success; one that cannot be read stops the sign-in.
base::Status Manager::associateBoundCompany(const base::Context& ctx, const AccountCredential& account) {
  auto node = credential_file_.loadCredential(ctx);
  if (!node) {
    if (signedOut(node.error())) return base::Ok();
    return base::Fail(WithCause(ErrCredentialStorage, node.error()));
  }
  VELMAR_ASSIGN_OR_RETURN(const SocialResponse claimed, claimCurrentCompany(ctx, account, *node));
  // The tokens are fresh from the cloud, so even a 401 is final here and no renewal is tried.
  if (!is2xx(claimed.Status)) return base::Fail(ErrCloudRejected);
  return base::Ok();
}

base::Result<SocialResponse> Manager::claimCurrentCompany(const base::Context& ctx,
                                                          const AccountCredential& account,
                                                          const StoredCredential& node) {
  // The node secret goes to the server the node is bound to and nowhere else: an account signed
  // in at another server cannot claim this node.
  auto bound_url = normalizeServerURL(node.ServerURL);
  // A plain string comparison is enough because account.ServerURL is already normalised, by
  // socialServerURL at sign-in or by load later.
  if (!bound_url || *bound_url != account.ServerURL) return base::Fail(ErrCloudRejected);
  const std::string body = base::EncodeJson(base::ToJson(ClaimRequest{.NodeSecret = node.NodeSecret}));
  return doSocialHTTP(ctx, account.ServerURL, "POST", kClaimPath, account.AccessToken, body);
}

// The claim on request, with renewal, unlike the one made during sign-in. Both credentials are
// loaded under the lock, and the same node credential serves the repeat; if either is missing, its
// load error is returned and nothing is sent.
base::Result<SocialResponse> Manager::ClaimCurrentCompany(const base::Context& ctx) {
  std::lock_guard operation(operation_mu_);
  VELMAR_ASSIGN_OR_RETURN(const AccountCredential account, account_file_.load(ctx));
  VELMAR_ASSIGN_OR_RETURN(const StoredCredential node, credential_file_.loadCredential(ctx));
  return ExchangeAsAccount(
      account, [&](const AccountCredential& as) { return claimCurrentCompany(ctx, as, node); },
      accountRenewal(ctx, RenewalLock::kHeldByCaller));
}

// Signed out is a valid state here and gives an empty status; other load failures are errors. It
// takes no lock and asks the cloud nothing, but its load may still migrate an older file. The type
// needs its namespace because the method's name hides it inside the class.
base::Result<cloudnode::AccountStatus> Manager::AccountStatus(const base::Context& ctx) const {
  auto credential = account_file_.load(ctx);
  if (!credential) {
    if (signedOut(credential.error())) return cloudnode::AccountStatus{};
    return base::Fail(WithCause(ErrCredentialStorage, credential.error()));
  }
  return cloudnode::AccountStatus{.LoggedIn = true, .User = credential->User, .Profile = credential->Profile};
}

base::Result<SocialResponse> Manager::DoSocialRequest(const base::Context& ctx, std::string_view method,
                                                      std::string_view path, const std::string& body) {
  // Kept through the renewal and the repeat, so two social requests cannot spend the same refresh
  // token at once.
  std::lock_guard operation(operation_mu_);
  VELMAR_ASSIGN_OR_RETURN(const AccountCredential credential, account_file_.load(ctx));
  return ExchangeAsAccount(
      credential,
      [&](const AccountCredential& as) {
        // Uses as, not credential, because the second call must carry the renewed token.
        return doSocialHTTP(ctx, as.ServerURL, method, path, as.AccessToken, body);
      },
      accountRenewal(ctx, RenewalLock::kHeldByCaller));
}

AccountRenewal Manager::accountRenewal(const base::Context& ctx, RenewalLock lock) {
  // Holds ctx by reference and this as a plain pointer, so the function must be used while both
  // are alive, as within the exchange it is made for.
  return [this, &ctx, lock](const AccountCredential& refused) {
    // Locks only for a caller that does not hold operation_mu_ yet. kHeldByCaller leaves it alone,
    // since the calling operation already has it; the destructor unlocks only what was locked
    // here.
    std::unique_lock operation(operation_mu_, std::defer_lock);
    if (lock == RenewalLock::kTakenForRenewal) operation.lock();
    return refreshAccount(ctx, refused);
  };
}

// Trades the refresh token for a new pair and stores it. Must run under operation_mu_. Only a 401
// can cost the account its stored credential; no answer, another status or an answer without both
// tokens leaves it in place.
base::Result<AccountCredential> Manager::refreshAccount(const base::Context& ctx,
                                                        const AccountCredential& credential) {
  const std::string body =
      base::EncodeJson(base::ToJson(RefreshRequest{.RefreshToken = credential.RefreshToken}));
  auto answer = doSocialHTTP(ctx, credential.ServerURL, "POST", kRefreshPath, "", body);
  if (!answer) return base::Fail(ErrCloudRejected);
  if (is2xx(answer->Status)) {
    VELMAR_ASSIGN_OR_RETURN(const RemoteSignIn refreshed, decodeSignIn(answer->Body));
    // Starts from the old credential so that server, user and profile carry over; only the tokens
    // and their time change.
    AccountCredential next = credential;
    next.AccessToken = refreshed.Tokens.AccessToken;
    next.RefreshToken = refreshed.Tokens.RefreshToken;
    next.UpdatedAt = now();
    // Saved before it is used: if storing fails the caller gets the error and the request is not
    // repeated.
    if (auto saved = account_file_.save(ctx, next); !saved) {
      return base::Fail(WithCause(ErrCredentialStorage, saved.error()));
    }
    return next;
  }
  // A 500, for example, says nothing about the refresh token, so the account is kept for a later
  // attempt.
  if (answer->Status != 401) return base::Fail(ErrCloudRejected);

  // The refusal concerns the token that was sent, which need not be the stored one any more. If
  // "rt-1" was refused and the store now holds "rt-newer", the stored credential is returned and
  // the exchange repeats with it.
  auto stored = account_file_.load(ctx);
  if (!stored) {
    if (signedOut(stored.error())) return base::Fail(ErrAccountLoginExpired);
    return base::Fail(WithCause(ErrCredentialStorage, stored.error()));
  }
  // Another task refreshed meanwhile: its tokens are the account's now.
  if (!sameToken(stored->RefreshToken, credential.RefreshToken)) return *stored;
  // The stored refresh token is the refused one, so the account cannot be renewed and is signed
  // out locally.
  if (auto removed = account_file_.remove(ctx); !removed) {
    return base::Fail(WithCause(ErrCredentialStorage, removed.error()));
  }
  return base::Fail(ErrAccountLoginExpired);
}

base::Status Manager::LogoutAccount(const base::Context& ctx) {
  std::lock_guard operation(operation_mu_);
  auto credential = account_file_.load(ctx);
  if (!credential) {
    // Signing out twice is no error; the cloud is not asked again.
    if (signedOut(credential.error())) return base::Ok();
    return base::Fail(credential.error());
  }
  (void)doSocialHTTP(ctx, credential->ServerURL, "POST", kLogoutPath, credential->AccessToken, "");
  // Runs whatever the cloud said to the logout, so a user can sign out while it is unreachable.
  if (auto removed = account_file_.remove(ctx); !removed) {
    return base::Fail(WithCause(ErrCredentialStorage, removed.error()));
  }
  // Reached only once the credential is gone; if the removal fails the stream goes on.
  endSocialEventStream();
  return base::Ok();
}

}  // namespace velmar::cloudnode
