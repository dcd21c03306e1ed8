// Manager: makes this computer a node of the cloud service. It creates the node secret, runs the
// binding handshake the chairman's phone confirms (start, then poll until confirmed), runs the
// device-reconnect pairing by which a phone pairs again with a node already bound, keeps the node
// credential (credential_file.h) and reports the binding status. A node is bound at most once:
// while the credential file exists a new binding is refused; a reconnect attaches a new phone.
//
// The manager also keeps the chairman's cloud account (account.h, account_credential_file.h):
// sign-in, the company claim, sign-out and the one authenticated call of every social request,
// which refreshes the tokens once when the cloud answers 401. The tokens and the password never
// reach a file, a log line or an answer; the node secret is only ever sent to the server the node
// is bound to.
//
// The pending binding lives in memory only: a restart loses it and the chairman starts again.
// The node secret is never logged, never answered and never written to a file.
//
// Locks: operationMu serialises every cloud operation of the manager and is held across the
// network exchange (up to two requests of 15 s for a poll); mu guards only the pending binding and
// the relay flag and is always taken after operationMu, never around file or network work.
// CurrentStatus takes mu alone, so a status request never waits for an operation in progress.
// Sign-in, company claim, sign-out and DoSocialRequest (its refresh and repeat included) hold
// operationMu throughout; an attachment download and the event stream take it only for a refresh;
// AccountStatus and loadAccountCredential take no lock (the account file is only ever replaced by
// a rename).
//
// Errors: the values of errors.h; a failure leaves the pending binding as it was, except local
// expiry, a cloud's "expired" or "cancelled", HTTP 410 on the status poll and a successful save,
// which drop it. A failed cloud request never touches the credential.
// Thread-safety: every method may be called from any thread at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/cloudnode/account.h"
#include "internal/cloudnode/account_credential_file.h"
#include "internal/cloudnode/account_exchange.h"
#include "internal/cloudnode/business_circle.h"
#include "internal/cloudnode/credential_file.h"
#include "internal/cloudnode/status.h"
#include "internal/platform/credential_store.h"

namespace velmar::httpclient {
class Client;
class Reader;
struct Response;
}  // namespace velmar::httpclient

namespace velmar::cloudnode {

struct ManagerOptions {
  std::string CredentialPath;    // the credential file, blanks trimmed
  std::string DefaultServerURL;  // the configured cloud endpoint, blanks trimmed, normalised per use
  std::shared_ptr<platform::CredentialStore> Credentials;  // where the node secret lives
  const base::Clock* Clock = nullptr;                      // null: base::SystemClock()
};

class Manager final : public BusinessCircleClient {
 public:
  // Does no file or network work. The client has a total time-out of 15 s per request, follows no
  // redirect and takes a proxy from the environment only.
  static std::shared_ptr<Manager> NewManager(ManagerOptions options);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The status without any network request: a live pending binding, an expired one (reported
  // once), else what the credential file says.
  base::Result<Status> CurrentStatus(const base::Context& ctx);
  // A first binding; the pending status. Refused while a valid credential exists, before any
  // request is sent.
  base::Result<Status> StartBinding(const base::Context& ctx, std::string_view company_name,
                                    std::string_view display_name, std::string_view platform,
                                    std::string_view app_version);
  // A reconnect pairing for the bound node (a live pending binding of either kind is answered
  // as it is, without the cloud).
  base::Result<Status> StartDeviceReconnect(const base::Context& ctx);
  // Asks the cloud about the pending binding and completes it once confirmed.
  base::Result<Status> PollBinding(const base::Context& ctx);

  void setRelayOnline(bool online);
  bool relayIsOnline() const;

  // The stored credential, node secret included (credential_file.h).
  base::Result<StoredCredential> loadCredential(const base::Context& ctx) const;

  // Signs in at the cloud's "/v1/auth/register" or "/v1/auth/login" with the client's body, sent
  // unchanged and never read. A 2xx answer carrying both tokens stores the account (replacing any)
  // and answers 201 (register) or 200 (login) with {"data": {"user", "profile"}}; a non-2xx answer
  // comes back unchanged with nothing stored. While the node is bound, the node's company is
  // claimed for the new account first; a failed claim signs the new login out at the cloud and
  // stores nothing. A claim is never sent to a server other than the one the node is bound to
  // (ErrCloudRejected).
  base::Result<SocialResponse> RegisterAccount(const base::Context& ctx, const std::string& body);
  base::Result<SocialResponse> LoginAccount(const base::Context& ctx, const std::string& body);
  // Claims the bound node's company for the signed-in account; the cloud's answer unchanged.
  base::Result<SocialResponse> ClaimCurrentCompany(const base::Context& ctx);
  // Signed out (no account file) is LoggedIn false; an unreadable account is ErrCredentialStorage.
  base::Result<cloudnode::AccountStatus> AccountStatus(const base::Context& ctx) const;
  // One call of the cloud's API as the account (path with its query, body possibly empty), any
  // status answered as it came, with one refresh and one repeat on 401. Without an account: the
  // missing file's error. A refresh token the cloud refused: ErrAccountLoginExpired.
  base::Result<SocialResponse> DoSocialRequest(const base::Context& ctx, std::string_view method,
                                               std::string_view path, const std::string& body);
  // Attachments (attachment_transfer.cpp): exchanges of up to 120 s, with one refresh and one
  // repeat on 401 like DoSocialRequest. An upload holds operationMu for its whole exchange; a
  // download only for its refresh, so that the account's other calls never wait for its bytes.
  //
  // Posts the file as "/v1/social-attachments" multipart form: the fields "id", "target_type",
  // "target_id", then the file part "file" (application/octet-stream), with an exact
  // Content-Length. The cloud's answer comes back whatever its status; an unreachable cloud or an
  // answer over 12 MiB is ErrCloudUnavailable.
  base::Result<SocialResponse> UploadSocialAttachment(const base::Context& ctx,
                                                      const SocialAttachmentUpload& upload);
  // Fetches "/v1/social-attachments/{id}/content" and hands a 2xx answer's body, cut one byte past
  // 50 MiB, to consume, whose error comes back unchanged. An unreachable cloud is
  // ErrCloudUnavailable; any other status (a second 401 too) is ErrCloudRejected.
  using AttachmentConsumer = std::function<base::Status(httpclient::Reader& body)>;
  base::Status DownloadSocialAttachment(const base::Context& ctx, std::string_view id,
                                        const AttachmentConsumer& consume);

  // The business circle's requests (business_circle.h, business_circle.cpp), each holding
  // operationMu from loading the credentials to the end of its repeat; an image upload has up to
  // 120 s.
  base::Result<SocialResponse> DoBusinessCircleRequest(const base::Context& ctx, std::string_view method,
                                                       std::string_view path, const std::string& body,
                                                       const BusinessCircleAgent& agent) override;
  base::Result<SocialResponse> UploadBusinessCircleImage(const base::Context& ctx,
                                                         const BusinessCircleImageUpload& upload) override;
  // The account's event stream (event_stream.cpp): holds one connection of GET "/v1/events" (only
  // the Bearer header, no overall time-out) and hands each "data:" line, trimmed and not empty, to
  // handle, one at a time in the stream's order; other lines are skipped and data lines are never
  // joined.
  // A 401 takes operationMu for one refresh (its failure returned; ErrAccountLoginExpired signs the
  // account out) and opens once more. Returns Ok when the cloud ends the stream, the handler's error
  // (the connection closed), ErrCloudUnavailable for a failed exchange, a broken read or a line of
  // 12 MiB or more, ErrCloudRejected for another status, ErrAccountEventsExpired for a second 401,
  // the context's error once ctx ended, and without an account the missing file's error. A stream
  // that brings nothing for 40 s on the manager's clock (two missed heartbeats) is closed and gives
  // ErrCloudUnavailable.
  using SocialEventHandler = std::function<base::Status(std::string_view payload)>;
  base::Status StreamSocialEvents(const base::Context& ctx, const SocialEventHandler& handle);

  // Signs out at the cloud (answer not looked at) and removes the account; nothing to do without one.
  base::Status LogoutAccount(const base::Context& ctx);

  base::Result<AccountCredential> loadAccountCredential(const base::Context& ctx) const;
  base::Status saveAccountCredential(const base::Context& ctx, const AccountCredential& credential) const;
  const std::string& accountCredentialPath() const;

  struct PendingBinding;
  struct CreatedBinding;

 private:
  // How a call stands to operationMu when its exchange renews the tokens: it holds the lock
  // throughout, or the renewal takes it for itself alone.
  enum class RenewalLock { kHeldByCaller, kTakenForRenewal };
  // The renewal of every exchange as the account (account_exchange.h): refreshAccount on ctx,
  // which must outlive the renewal.
  AccountRenewal accountRenewal(const base::Context& ctx, RenewalLock lock);
  // New tokens for credential from the cloud, stored. A refused (401) refresh token that storage
  // still holds signs the account out (ErrAccountLoginExpired); one another task already replaced
  // gives the stored credential. The caller holds operationMu.
  base::Result<AccountCredential> refreshAccount(const base::Context& ctx,
                                                 const AccountCredential& credential);
  base::Result<SocialResponse> authenticateAccount(const base::Context& ctx, std::string_view path,
                                                   const std::string& body, int success_status);
  base::Status associateBoundCompany(const base::Context& ctx, const AccountCredential& account);
  base::Result<SocialResponse> claimCurrentCompany(const base::Context& ctx, const AccountCredential& account,
                                                   const StoredCredential& node);
  base::Result<SocialResponse> doSocialHTTP(const base::Context& ctx, const std::string& server_url,
                                            std::string_view method, std::string_view path,
                                            std::string_view access_token, const std::string& body) const;
  base::Result<std::string> socialServerURL(const base::Context& ctx) const;
  // A cloud answer read whole (at most 12 MiB) and closed.
  static base::Result<SocialResponse> readSocialResponse(httpclient::Response& response);
  // The event stream's answer whatever its status; a failed exchange is the context's error once
  // it ended, else ErrCloudUnavailable.
  base::Result<httpclient::Response> openSocialEventStream(const base::Context& ctx,
                                                           const AccountCredential& credential) const;
  base::Result<SocialResponse> uploadOnce(const base::Context& ctx, const AccountCredential& credential,
                                          const SocialAttachmentUpload& upload) const;

  explicit Manager(ManagerOptions options);

  base::Result<std::string> doJSON(const base::Context& ctx, const std::string& server_url,
                                   std::string_view method, std::string_view path, std::string_view secret,
                                   const std::string* body) const;
  base::Result<PendingBinding> newPendingBinding(const CreatedBinding& created,
                                                 const std::string& server_url) const;
  Status pendingStatus(const PendingBinding& binding) const;
  void clearPending(const std::string& binding_id);
  base::Time now() const;

  mutable std::mutex mu_;    // guards pending_ and relay_online_ only
  std::mutex operation_mu_;  // serialises the cloud operations, held across their requests
  std::mutex stream_mu_;     // guards end_stream_
  // Ends the event stream now open, if any: the account it was opened for has signed out or been
  // replaced by another sign-in, and the next stream opens with the account of the file.
  base::CancelFunc end_stream_;
  void endSocialEventStream();
  const std::string credential_path_;
  const std::string default_server_url_;
  std::shared_ptr<const httpclient::Client> client_;
  std::shared_ptr<const httpclient::Client> attachment_client_;  // the same with a 120 s time-out
  std::shared_ptr<const httpclient::Client> stream_client_;      // the same without a time-out
  const base::Clock* clock_;
  CredentialFile credential_file_;
  AccountCredentialFile account_file_;
  std::shared_ptr<PendingBinding> pending_;
  bool relay_online_ = false;
};

}  // namespace velmar::cloudnode
