// SecretServiceStore: the credential store of a Linux desktop, the Secret Service (GNOME Keyring,
// KeePassXC, KWallet's bridge) reached over the session D-Bus through libsecret.
//
// Each entry is one item of the default collection under the schema "dev.velmar.Credential" with
// the attributes "service" and "user"; its label is "Velmar: " + user. Secrets are stored as
// text.
//
// libsecret's calls block, and a Secret Service may block on a password prompt shown to the user,
// so the calls run on one worker thread that this store owns, one at a time, and the caller waits
// at most the configured time-out (or until its context ends): then the call is cancelled and the
// caller gets "凭据存储操作超时" (or the context's error). Failures of the service come back with
// libsecret's message, for example "Cannot autolaunch D-Bus without X11 $DISPLAY" or "The name
// org.freedesktop.secrets was not provided by any .service files", wrapped with the operation and
// the entry's name.
//
// Probe tells whether the store is usable for writing: the service answers and its default
// collection exists and is unlocked. NewDefaultCredentialStore uses it to decide.
//
// Thread-safety: every operation may be called from any thread. Destroying the store cancels the
// calls still queued and waits for the one running.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/base/clock.h"
#include "internal/platform/credential_store.h"

namespace velmar::platform {

struct SecretLibrary;

class SecretServiceStore final : public CredentialStore {
 public:
  struct Options {
    std::chrono::milliseconds timeout{15000};  // the longest a caller waits for one call
    const base::Clock* clock = &base::SystemClock();  // what the time-out runs on; borrowed
  };
  SecretServiceStore() : SecretServiceStore(Options{}) {}
  explicit SecretServiceStore(Options options);
  ~SecretServiceStore() override;
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  base::Result<std::string> Get(const base::Context& ctx, std::string_view service,
                                std::string_view user) override;
  base::Status Set(const base::Context& ctx, std::string_view service, std::string_view user,
                   std::string_view secret) override;
  base::Status Delete(const base::Context& ctx, std::string_view service, std::string_view user) override;

  // Success when a Secret Service answers and its default collection exists and is unlocked;
  // otherwise the reason ("系统凭据存储没有默认的密钥集合", "系统凭据存储的默认密钥集合已锁定", or
  // "连接系统凭据存储失败: " and the service's error).
  base::Status Probe(const base::Context& ctx);

  struct Call;  // one queued call (secret_service_store.cpp)

 private:
  // Runs job (given libsecret's functions and the call's GCancellable) on the worker and waits for its end, the time-out or
  // the end of ctx, whichever comes first; on the last two the call is cancelled and left behind.
  using Job = std::function<base::Result<std::string>(const SecretLibrary& libsecret, void* cancellable)>;
  base::Result<std::string> Run(const base::Context& ctx, Job job);
  void Work(std::stop_token stop);

  const Options options_;
  std::mutex mu_;  // guards queue_
  std::condition_variable_any wake_;
  std::deque<std::shared_ptr<Call>> queue_;
  std::jthread worker_;  // last member: started after, and joined before, everything it uses
};

}  // namespace velmar::platform
