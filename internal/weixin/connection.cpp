#include "internal/weixin/connection.h"

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::weixin {

namespace {

constexpr std::string_view kLoginStateUnknown = "二维码登录状态异常";

}  // namespace

Connection::Connection(store::SettingsStore& settings, const ChannelState& state,
                       std::function<Client()> client_for_call)
    : settings_(settings), state_(state), client_for_call_(std::move(client_for_call)) {}

base::Result<domain::ChannelSettings> Connection::update(
    const base::Context& ctx, const std::function<base::Result<domain::ChannelSettings>(domain::ChannelSettings)>& change) {
  VELMAR_ASSIGN_OR_RETURN(domain::Settings saved,
                          settings_.UpdateSettings(ctx, [&](domain::Settings s) -> base::Result<domain::Settings> {
                            VELMAR_ASSIGN_OR_RETURN(s.Channels, change(std::move(s.Channels)));
                            return s;
                          }));
  return saved.Channels;
}

base::Result<domain::ChannelSettings> Connection::Connect(const base::Context& ctx, std::string_view bot_token) {
  const std::string token(base::TrimSpace(bot_token));
  if (!token.empty()) {
    return update(ctx, [&](domain::ChannelSettings s) -> base::Result<domain::ChannelSettings> {
      domain::ChannelConnection c = state_.BaseConnection();
      VELMAR_TRY(state_.StoreToken(ctx, c, token));
      c.Status = "connected";
      c.Detail = "微信机器人已连接";
      return state_.UpsertConnection(ctx, std::move(s), std::move(c));
    });
  }
  VELMAR_ASSIGN_OR_RETURN(domain::Settings current, settings_.GetSettings(ctx));
  if (!state_.BotToken(ctx, current.Channels).empty()) {
    return update(ctx, [&](domain::ChannelSettings s) {
      domain::ChannelConnection c = state_.WeixinConnection(s);
      c.Status = "connected";
      c.Detail = "微信机器人已连接，正在监听消息。";
      return state_.UpsertConnection(ctx, std::move(s), std::move(c));
    });
  }
  const base::Result<QRCode> qr = client_for_call_().FetchQRCode(ctx);
  return update(ctx, [&](domain::ChannelSettings s) {
    domain::ChannelConnection c = state_.BaseConnection();
    if (!qr) {
      c.Status = "error";
      c.Detail = "获取微信二维码失败：" + qr.error().Text();
    } else {
      c.Status = "pending";
      c.Detail = "请使用微信扫码确认登录。";
      c.QRURL = qr->QRURL;
      c.QRPayload = qr->QRPayload;
      c.Session = {{"qr_payload", qr->QRPayload}, {"qr_url", qr->QRURL}};
    }
    return state_.UpsertConnection(ctx, std::move(s), std::move(c));
  });
}

base::Result<Connection::LoginPoll> Connection::PollLogin(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(domain::Settings current, settings_.GetSettings(ctx));
  const std::string payload = state_.QRPayload(current.Channels);
  if (payload.empty()) {
    return LoginPoll{.Settings = std::move(current.Channels),
                     .Status = {.Status = "error", .Message = "missing qrcode payload"}};
  }
  const QRCodeStatus status = client_for_call_().PollQRCodeStatus(ctx, payload);
  if (status.Status == "cancelled") return LoginPoll{.Settings = std::move(current.Channels), .Status = status};

  VELMAR_ASSIGN_OR_RETURN(
      domain::ChannelSettings saved, update(ctx, [&](domain::ChannelSettings s) -> base::Result<domain::ChannelSettings> {
        // A connect since the query started a new login: this outcome belongs to the old one.
        if (state_.QRPayload(s) != payload) return s;
        domain::ChannelConnection c = state_.WeixinConnection(s);
        if (status.Status == "waiting") {
          c.Status = "pending";
          c.Detail = "等待扫码确认。";
        } else if (status.Status == "scanned") {
          c.Status = "pending";
          c.Detail = "已扫码，请在微信中确认登录。";
        } else if (status.Status == "confirmed") {
          VELMAR_TRY(state_.StoreToken(ctx, c, status.BotToken, status.OwnerUserID));
          c.Status = "connected";
          c.Detail = "微信机器人已连接";
          c.QRURL.clear();
          c.QRPayload.clear();
        } else if (status.Status == "expired") {
          c.Status = "disconnected";
          c.Detail = "二维码已过期，请重新连接。";
          c.QRURL.clear();
          c.QRPayload.clear();
          c.Session.clear();
        } else {
          c.Status = "error";
          c.Detail = base::TrimSpace(status.Message).empty() ? std::string(kLoginStateUnknown) : status.Message;
        }
        return state_.UpsertConnection(ctx, std::move(s), std::move(c));
      }));
  return LoginPoll{.Settings = std::move(saved), .Status = status};
}

bool Connection::Restore(const base::Context& ctx) {
  auto current = settings_.GetSettings(ctx);
  if (!current) return false;
  domain::ChannelSettings channels = std::move(current->Channels);
  // Writing the connection moves a clear-text token into the credential store; with nothing to
  // move nothing is written, so a first start leaves no settings file.
  if (state_.HoldsClearToken(channels)) {
    auto moved = update(ctx, [&](domain::ChannelSettings s) {
      return state_.UpsertConnection(ctx, s, state_.WeixinConnection(s));
    });
    if (!moved) return false;
    channels = std::move(*moved);
  }
  if (!state_.BotToken(ctx, channels).empty()) return true;
  auto polled = PollLogin(ctx);
  return polled && !state_.BotToken(ctx, polled->Settings).empty();
}

}  // namespace velmar::weixin
