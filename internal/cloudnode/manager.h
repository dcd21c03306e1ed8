// Manager: makes this computer a node of the cloud service. It creates the node secret, runs the
// binding handshake the chairman's phone confirms (start, then poll until confirmed), runs the
// device-reconnect pairing by which a phone pairs again with a node already bound, keeps the node
// credential (credential_file.h) and reports the binding status. A node is bound at most once:
// while the credential file exists a new binding is refused; a reconnect attaches a new phone.
//
// The pending binding lives in memory only: a restart loses it and the chairman starts again.
// The node secret is never logged, never answered and never written to a file.
//
// Locks: operationMu serialises every cloud operation of the manager and is held across the
// network exchange (up to two requests of 15 s for a poll); mu guards only the pending binding and
// the relay flag and is always taken after operationMu, never around file or network work.
// CurrentStatus takes mu alone, so a status request never waits for an operation in progress.
//
// Errors: the values of errors.h; a failure leaves the pending binding as it was, except local
// expiry, a cloud's "expired" or "cancelled", HTTP 410 on the status poll and a successful save,
// which drop it. A failed cloud request never touches the credential.
// Thread-safety: every method may be called from any thread at once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/cloudnode/credential_file.h"
#include "internal/cloudnode/status.h"
#include "internal/platform/credential_store.h"

namespace velmar::httpclient {
class Client;
}  // namespace velmar::httpclient

namespace velmar::cloudnode {

struct ManagerOptions {
  std::string CredentialPath;    // the credential file, blanks trimmed
  std::string DefaultServerURL;  // the configured cloud endpoint, blanks trimmed, normalised per use
  std::shared_ptr<platform::CredentialStore> Credentials;  // where the node secret lives
  const base::Clock* Clock = nullptr;  // null: base::SystemClock()
};

class Manager {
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

  struct PendingBinding;
  struct CreatedBinding;

 private:
  explicit Manager(ManagerOptions options);

  base::Result<std::string> doJSON(const base::Context& ctx, const std::string& server_url, std::string_view method,
                                   std::string_view path, std::string_view secret, const std::string* body) const;
  base::Result<PendingBinding> newPendingBinding(const CreatedBinding& created, const std::string& server_url) const;
  Status pendingStatus(const PendingBinding& binding) const;
  void clearPending(const std::string& binding_id);
  base::Time now() const;

  mutable std::mutex mu_;   // guards pending_ and relay_online_ only
  std::mutex operation_mu_;  // serialises the cloud operations, held across their requests
  const std::string credential_path_;
  const std::string default_server_url_;
  std::shared_ptr<const httpclient::Client> client_;
  const base::Clock* clock_;
  CredentialFile credential_file_;
  std::shared_ptr<PendingBinding> pending_;
  bool relay_online_ = false;
};

}  // namespace velmar::cloudnode
