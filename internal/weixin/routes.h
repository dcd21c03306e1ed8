// ChannelRoutes: the Weixin channel as the settings page drives it: "GET /api/channels" (the one
// connection), "POST /api/channels/weixin/connect" {"bot_token"} (a token, or "" for a QR login),
// "POST /api/channels/weixin/disconnect", "POST /api/channels/weixin/poll-login" (the connection and
// the login status), "GET"/"PUT /api/channels/settings" (the defaults for chats not bound yet, the
// senders allowed besides the owner, and, read-only, the owner's user ID and the sender waiting for
// confirmation) and "POST /api/channels/weixin/owner" {"userId"} (the chairman names the owner: the
// waiting sender he confirms or an ID he typed; answered as the settings). A connection object
// never carries the Session, so no token leaves the program.
//
// After every connect, disconnect and login poll the poller is (re)started; it only runs while a
// token is held. Without a poller the routes skip that.
//
// Errors: a body that does not decode answers 400 with the decoder's message, a blank owner ID 400
// "请填写微信用户 ID", an owner named while no token is held 409 "微信机器人尚未连接"; settings and
// credential store failures with the error's text and the status of its kind (500 for a failure
// of the store itself).
// Ownership: shares the poller with start-up, which shuts it down.
// Thread-safety: the handlers keep no state of their own.
#pragma once

#include <memory>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/store/settings_store.h"
#include "internal/weixin/channel_state.h"
#include "internal/weixin/connection.h"
#include "internal/weixin/poller.h"

namespace velmar::weixin {

struct ChannelRoutesDeps {
  store::SettingsStore* Settings = nullptr;
  const ChannelState* State = nullptr;
  Connection* Login = nullptr;
  std::shared_ptr<Poller> Polling;  // may be null
};

class ChannelRoutes final : public api::RouteGroup {
 public:
  explicit ChannelRoutes(ChannelRoutesDeps deps);

  std::vector<api::Route> Routes() override;

 private:
  void handleChannels(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleConnect(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleDisconnect(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handlePollLogin(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleConfirmOwner(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleSaveSettings(httpserver::Request& r, httpserver::ResponseWriter& w);
  void writeChannel(httpserver::ResponseWriter& w, const domain::ChannelSettings& s, const QRCodeStatus* status);
  void startPolling();

  ChannelRoutesDeps deps_;
};

}  // namespace velmar::weixin
