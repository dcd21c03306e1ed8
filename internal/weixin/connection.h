// Connection: logging the WeChat bot account in. Connect stores a token the chairman entered or
// starts a QR-code login; PollLogin follows that login until the token arrives; Restore, once at
// start-up, moves a clear-text token of an older settings file to the credential store and checks
// a QR login that was pending when the program last ended.
//
// No iLink request is made while the settings are locked: the settings are read, the request is
// made, and its outcome is applied in one settings update, a login's outcome only while the stored
// QR payload is still the one queried (a newer connect wins).
//
// Errors: settings and credential store failures; a failed QR fetch is no failure but the
// connection in "error" with "获取微信二维码失败：REASON".
// Thread-safety: any thread; the store serialises every change.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/store/settings_store.h"
#include "internal/weixin/channel_state.h"
#include "internal/weixin/client.h"

namespace velmar::weixin {

class Connection {
 public:
  // client_for_call gives the client of one connect or login poll (the program: Client::FromEnv).
  Connection(store::SettingsStore& settings, const ChannelState& state, std::function<Client()> client_for_call);

  base::Result<domain::ChannelSettings> Connect(const base::Context& ctx, std::string_view bot_token);

  struct LoginPoll {
    domain::ChannelSettings Settings;
    QRCodeStatus Status;  // answered as its Payload
  };
  base::Result<LoginPoll> PollLogin(const base::Context& ctx);

  // True when a token is held afterwards (the caller then starts the poller).
  bool Restore(const base::Context& ctx);

 private:
  base::Result<domain::ChannelSettings> update(
      const base::Context& ctx, const std::function<base::Result<domain::ChannelSettings>(domain::ChannelSettings)>& change);

  store::SettingsStore& settings_;
  const ChannelState& state_;
  std::function<Client()> client_for_call_;
};

}  // namespace velmar::weixin
