#include "internal/weixin/routes.h"

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/base/text.h"

namespace velmar::weixin {

namespace {

struct ConnectRequest {
  std::string BotToken;
};

constexpr auto JsonFields(std::type_identity<ConnectRequest>) {
  return std::tuple{base::JsonField("bot_token", &ConnectRequest::BotToken)};
}

struct SettingsRequest {
  std::string DefaultWorkspacePath;
  domain::ID DefaultConversationID;
  std::string DefaultAgentID;
  std::optional<std::vector<std::string>> AllowedSenderIDs;  // absent: kept as it was
};

constexpr auto JsonFields(std::type_identity<SettingsRequest>) {
  using base::JsonField;
  return std::tuple{JsonField("defaultWorkspacePath", &SettingsRequest::DefaultWorkspacePath),
                    JsonField("defaultConversationId", &SettingsRequest::DefaultConversationID),
                    JsonField("defaultAgentId", &SettingsRequest::DefaultAgentID),
                    JsonField("allowedSenderIds", &SettingsRequest::AllowedSenderIDs)};
}

struct OwnerRequest {
  std::string UserID;
};

constexpr auto JsonFields(std::type_identity<OwnerRequest>) {
  return std::tuple{base::JsonField("userId", &OwnerRequest::UserID)};
}

const base::Error kErrOwnerRequired =
    base::Error::Sentinel("请填写微信用户 ID", base::ErrorKind::kInvalidArgument);
// The owner belongs to the login: without one there is nothing to own.
const base::Error kErrBotNotConnected =
    base::Error::Sentinel("微信机器人尚未连接", base::ErrorKind::kFailedPrecondition);

}  // namespace

ChannelRoutes::ChannelRoutes(ChannelRoutesDeps deps) : deps_(std::move(deps)) {}

std::vector<api::Route> ChannelRoutes::Routes() {
  return {
      {"GET /api/channels", [this](auto& r, auto& w) { handleChannels(r, w); }},
      {"POST /api/channels/weixin/connect", [this](auto& r, auto& w) { handleConnect(r, w); }},
      {"POST /api/channels/weixin/disconnect", [this](auto& r, auto& w) { handleDisconnect(r, w); }},
      {"POST /api/channels/weixin/poll-login", [this](auto& r, auto& w) { handlePollLogin(r, w); }},
      {"POST /api/channels/weixin/owner", [this](auto& r, auto& w) { handleConfirmOwner(r, w); }},
      {"GET /api/channels/settings", [this](auto& r, auto& w) { handleSettings(r, w); }},
      {"PUT /api/channels/settings", [this](auto& r, auto& w) { handleSaveSettings(r, w); }},
  };
}

void ChannelRoutes::startPolling() {
  // The loop outlives the request that started it.
  if (deps_.Polling) deps_.Polling->Start(base::Context::Background());
}

void ChannelRoutes::writeChannel(httpserver::ResponseWriter& w, const domain::ChannelSettings& s,
                                 const QRCodeStatus* status) {
  base::Json out{{"channel", base::ToJson(deps_.State->PublicConnections(s).front())}};
  if (status != nullptr) out["status"] = status->Payload();
  api::writeJSONText(w, 200, base::EncodeJson(out));
}

void ChannelRoutes::handleChannels(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = deps_.Settings->GetSettings(r.Context());
  if (!settings) return api::writeError(w, settings.error());
  api::writeJSONText(w, 200,
                     base::EncodeJson(base::Json{{"channels", base::ToJson(deps_.State->PublicConnections(settings->Channels))}}));
}

void ChannelRoutes::handleConnect(httpserver::Request& r, httpserver::ResponseWriter& w) {
  ConnectRequest body;
  if (base::Status read = api::readJSON(r, body); !read) return api::writeError(w, read.error());
  auto saved = deps_.Login->Connect(r.Context(), body.BotToken);
  if (!saved) return api::writeError(w, saved.error());
  startPolling();
  writeChannel(w, *saved, nullptr);
}

void ChannelRoutes::handleDisconnect(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto saved = deps_.Settings->UpdateSettings(r.Context(), [&](domain::Settings s) -> base::Result<domain::Settings> {
    VELMAR_ASSIGN_OR_RETURN(s.Channels, deps_.State->Disconnect(r.Context(), std::move(s.Channels)));
    return s;
  });
  if (!saved) return api::writeError(w, saved.error());
  if (deps_.Polling) deps_.Polling->Stop();
  startPolling();
  writeChannel(w, saved->Channels, nullptr);
}

void ChannelRoutes::handlePollLogin(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto polled = deps_.Login->PollLogin(r.Context());
  if (!polled) return api::writeError(w, polled.error());
  startPolling();
  writeChannel(w, polled->Settings, &polled->Status);
}

void ChannelRoutes::handleConfirmOwner(httpserver::Request& r, httpserver::ResponseWriter& w) {
  OwnerRequest body;
  if (base::Status read = api::readJSON(r, body); !read) return api::writeError(w, read.error());
  const std::string user_id(base::TrimSpace(body.UserID));
  if (user_id.empty()) return api::writeError(w, kErrOwnerRequired);
  bool connected = true;
  auto saved =
      deps_.Settings->UpdateSettings(r.Context(), [&](domain::Settings s) -> base::Result<domain::Settings> {
        connected = !deps_.State->BotToken(r.Context(), s.Channels).empty();
        if (!connected) return s;
        VELMAR_ASSIGN_OR_RETURN(s.Channels,
                                deps_.State->ConfirmOwner(r.Context(), std::move(s.Channels), user_id));
        return s;
      });
  if (!saved) return api::writeError(w, saved.error());
  if (!connected) return api::writeError(w, kErrBotNotConnected);
  handleSettings(r, w);
}

void ChannelRoutes::handleSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = deps_.Settings->GetSettings(r.Context());
  if (!settings) return api::writeError(w, settings.error());
  const domain::ChannelSettings& c = settings->Channels;
  const base::Json out{{"defaultWorkspacePath", c.DefaultWorkspacePath},
                       {"defaultConversationId", c.DefaultConversationID},
                       {"defaultAgentId", c.DefaultAgentID},
                       {"allowedSenderIds", c.AllowedSenderIDs},
                       {"ownerUserId", deps_.State->OwnerUserID(c)},
                       {"waitingSenderId", deps_.State->WaitingSenderID(c)}};
  api::writeJSONText(w, 200, base::EncodeJson(out));
}

void ChannelRoutes::handleSaveSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  SettingsRequest body;
  if (base::Status read = api::readJSON(r, body); !read) return api::writeError(w, read.error());
  auto saved = deps_.Settings->UpdateSettings(r.Context(), [&](domain::Settings s) -> base::Result<domain::Settings> {
    s.Channels.DefaultWorkspacePath = std::string(base::TrimSpace(body.DefaultWorkspacePath));
    s.Channels.DefaultConversationID = body.DefaultConversationID;
    s.Channels.DefaultAgentID = std::string(base::TrimSpace(body.DefaultAgentID));
    if (body.AllowedSenderIDs) {
      s.Channels.AllowedSenderIDs.clear();
      for (const std::string& id : *body.AllowedSenderIDs) {
        if (const std::string_view trimmed = base::TrimSpace(id); !trimmed.empty()) {
          s.Channels.AllowedSenderIDs.emplace_back(trimmed);
        }
      }
    }
    return s;
  });
  if (!saved) return api::writeError(w, saved.error());
  handleSettings(r, w);
}

}  // namespace velmar::weixin
