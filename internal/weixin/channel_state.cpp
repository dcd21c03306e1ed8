#include "internal/weixin/channel_state.h"

#include <algorithm>

#include "internal/base/json.h"
#include "internal/weixin/channel_message.h"

namespace velmar::weixin {

namespace {

constexpr std::string_view kTokenFlag = "bot_token_configured";
constexpr std::string_view kClearToken = "bot_token";
constexpr std::string_view kCursor = "get_updates_buf";
constexpr std::string_view kSessionQRPayload = "qr_payload";
constexpr std::string_view kSessionQRURL = "qr_url";
constexpr std::string_view kOwner = "owner_user_id";
constexpr std::string_view kWaitingSender = "waiting_sender_id";

std::string sessionText(const domain::ChannelConnection& c, std::string_view key) {
  auto it = c.Session.find(std::string(key));
  if (it == c.Session.end() || !it->second.Get().is_string()) return "";
  return it->second.Get().get<std::string>();
}

bool tokenFlagged(const domain::ChannelConnection& c) {
  auto it = c.Session.find(std::string(kTokenFlag));
  return it != c.Session.end() && it->second == base::JsonValue(true);
}

bool isWeixin(const domain::ChannelConnection& c) { return c.ID == kChannelID; }

}  // namespace

ChannelState::ChannelState(std::shared_ptr<platform::CredentialStore> credentials, const base::Clock& clock)
    : credentials_(std::move(credentials)), clock_(clock) {}

std::string ChannelState::Now() const { return clock_.Now().FormatRFC3339Nano(); }

domain::ChannelConnection ChannelState::BaseConnection() const {
  return {.ID = std::string(kChannelID),
          .Label = std::string(kChannelLabel),
          .Status = "disconnected",
          .Detail = "尚未连接",
          .UpdatedAt = Now()};
}

domain::ChannelConnection ChannelState::WeixinConnection(const domain::ChannelSettings& s) const {
  const domain::ChannelConnection base = BaseConnection();
  auto it = std::ranges::find_if(s.Connections, isWeixin);
  if (it == s.Connections.end()) return base;
  domain::ChannelConnection c = *it;
  for (auto [field, fallback] : {std::pair{&c.ID, &base.ID}, {&c.Label, &base.Label}, {&c.Status, &base.Status},
                                 {&c.Detail, &base.Detail}, {&c.UpdatedAt, &base.UpdatedAt}}) {
    if (field->empty()) *field = *fallback;
  }
  if (c.QRPayload.empty()) c.QRPayload = sessionText(c, kSessionQRPayload);
  if (c.QRURL.empty()) c.QRURL = sessionText(c, kSessionQRURL);
  static constexpr std::string_view kStatuses[] = {"pending", "connected", "disconnected", "error"};
  if (std::ranges::find(kStatuses, c.Status) == std::end(kStatuses)) c.Status = "error";
  return c;
}

std::vector<domain::ChannelConnection> ChannelState::PublicConnections(const domain::ChannelSettings& s) const {
  domain::ChannelConnection c = WeixinConnection(s);
  c.Session.clear();
  return {std::move(c)};
}

std::string ChannelState::BotToken(const base::Context& ctx, const domain::ChannelSettings& s) const {
  const domain::ChannelConnection c = WeixinConnection(s);
  if (tokenFlagged(c)) {
    if (!credentials_) return "";
    auto token = credentials_->Get(ctx, platform::kCredentialService, platform::kCredentialUserWeixinBotToken);
    return token ? *token : "";
  }
  return sessionText(c, kClearToken);
}

std::string ChannelState::UpdateCursor(const domain::ChannelSettings& s) const {
  return sessionText(WeixinConnection(s), kCursor);
}

std::string ChannelState::QRPayload(const domain::ChannelSettings& s) const {
  return sessionText(WeixinConnection(s), kSessionQRPayload);
}

std::string ChannelState::OwnerUserID(const domain::ChannelSettings& s) const {
  return sessionText(WeixinConnection(s), kOwner);
}

std::string ChannelState::WaitingSenderID(const domain::ChannelSettings& s) const {
  return sessionText(WeixinConnection(s), kWaitingSender);
}

bool ChannelState::HoldsClearToken(const domain::ChannelSettings& s) const {
  return !sessionText(WeixinConnection(s), kClearToken).empty();
}

base::Result<domain::ChannelSettings> ChannelState::UpsertConnection(const base::Context& ctx,
                                                                     domain::ChannelSettings s,
                                                                     domain::ChannelConnection c) const {
  if (const std::string clear = sessionText(c, kClearToken); !clear.empty()) {
    if (!credentials_) return base::Fail(base::Error::New("no credential store"));
    VELMAR_TRY(
        credentials_->Set(ctx, platform::kCredentialService, platform::kCredentialUserWeixinBotToken, clear));
    c.Session.erase(std::string(kClearToken));
    c.Session[std::string(kTokenFlag)] = true;
  }
  // Normalised the way a read would see it.
  domain::ChannelSettings only;
  only.Connections = {std::move(c)};
  c = WeixinConnection(only);
  bool replaced = false;
  for (domain::ChannelConnection& entry : s.Connections) {
    if (entry.ID == c.ID) {
      entry = c;
      replaced = true;
    }
  }
  if (!replaced) s.Connections.push_back(std::move(c));
  return s;
}

base::Status ChannelState::StoreToken(const base::Context& ctx, domain::ChannelConnection& c, std::string_view token,
                                      std::string_view owner) const {
  if (!credentials_) return base::Fail(base::Error::New("no credential store"));
  VELMAR_TRY(
      credentials_->Set(ctx, platform::kCredentialService, platform::kCredentialUserWeixinBotToken, token));
  c.Session = {{std::string(kTokenFlag), true}, {std::string(kCursor), ""}};
  if (!owner.empty()) c.Session[std::string(kOwner)] = std::string(owner);
  return {};
}

base::Result<domain::ChannelSettings> ChannelState::SaveUpdateCursor(const base::Context& ctx,
                                                                     domain::ChannelSettings s,
                                                                     std::string_view cursor) const {
  if (BotToken(ctx, s).empty()) return s;
  domain::ChannelConnection c = WeixinConnection(s);
  c.Session[std::string(kCursor)] = std::string(cursor);
  c.Status = "connected";
  c.Detail = "微信机器人已连接，正在监听消息。";
  return UpsertConnection(ctx, std::move(s), std::move(c));
}

base::Result<ChannelState::Waiting> ChannelState::RecordWaitingSender(const base::Context& ctx,
                                                                      domain::ChannelSettings s,
                                                                      std::string_view sender_id) const {
  if (sender_id.empty() || !OwnerUserID(s).empty() || !WaitingSenderID(s).empty()) {
    return Waiting{.Settings = std::move(s)};
  }
  domain::ChannelConnection c = WeixinConnection(s);
  c.Session[std::string(kWaitingSender)] = std::string(sender_id);
  VELMAR_ASSIGN_OR_RETURN(s, UpsertConnection(ctx, std::move(s), std::move(c)));
  return Waiting{.Settings = std::move(s), .Recorded = true};
}

base::Result<domain::ChannelSettings> ChannelState::ConfirmOwner(const base::Context& ctx,
                                                                 domain::ChannelSettings s,
                                                                 std::string_view user_id) const {
  domain::ChannelConnection c = WeixinConnection(s);
  c.Session[std::string(kOwner)] = std::string(user_id);
  c.Session.erase(std::string(kWaitingSender));
  return UpsertConnection(ctx, std::move(s), std::move(c));
}

base::Result<domain::ChannelSettings> ChannelState::reset(const base::Context& ctx, domain::ChannelSettings s,
                                                          std::string_view detail) const {
  if (credentials_) {
    (void)credentials_->Delete(ctx, platform::kCredentialService, platform::kCredentialUserWeixinBotToken);
  }
  domain::ChannelConnection c = BaseConnection();
  c.Detail = std::string(detail);
  return UpsertConnection(ctx, std::move(s), std::move(c));
}

base::Result<domain::ChannelSettings> ChannelState::ExpireSession(const base::Context& ctx,
                                                                  domain::ChannelSettings s) const {
  return reset(ctx, std::move(s), "微信登录已失效，请重新扫码连接。");
}

base::Result<domain::ChannelSettings> ChannelState::Disconnect(const base::Context& ctx,
                                                               domain::ChannelSettings s) const {
  return reset(ctx, std::move(s), "已断开微信机器人");
}

ChannelState::Bound ChannelState::BindConversationTarget(domain::ChannelSettings s, std::string_view channel_id,
                                                         std::string_view chat_id, const domain::ID& conversation_id,
                                                         std::string_view agent_id,
                                                         std::string_view workspace_path) const {
  auto same = [&](const domain::ChannelBinding& b) { return b.ChannelID == channel_id && b.ExternalChatID == chat_id; };
  const std::string now = Now();
  auto earlier = std::ranges::find_if(s.Bindings, same);
  domain::ChannelBinding binding{.ChannelID = std::string(channel_id),
                                 .ExternalChatID = std::string(chat_id),
                                 .ConversationID = conversation_id,
                                 .AgentID = std::string(agent_id),
                                 .WorkspacePath = std::string(workspace_path),
                                 .CreatedAt = earlier == s.Bindings.end() ? now : earlier->CreatedAt,
                                 .UpdatedAt = now};
  if (earlier == s.Bindings.end()) {
    s.Bindings.push_back(binding);
  } else {
    for (domain::ChannelBinding& b : s.Bindings) {
      if (same(b)) b = binding;
    }
  }
  return {.Settings = std::move(s), .Binding = std::move(binding)};
}

domain::ChannelSettings ChannelState::SaveBindingContextToken(domain::ChannelSettings s, std::string_view channel_id,
                                                              std::string_view chat_id, std::string_view token) const {
  if (token.empty()) return s;
  for (domain::ChannelBinding& b : s.Bindings) {
    if (b.ChannelID == channel_id && b.ExternalChatID == chat_id) {
      b.ContextToken = std::string(token);
      b.UpdatedAt = Now();
      break;
    }
  }
  return s;
}

ChannelState::Marked ChannelState::MarkSeen(domain::ChannelSettings s, std::string_view channel_id,
                                            std::string_view message_id) const {
  if (channel_id.empty() || message_id.empty()) return {.Settings = std::move(s)};
  for (const domain::ChannelSeenMessage& seen : s.SeenMessages) {
    if (seen.ChannelID == channel_id && seen.ExternalMessageID == message_id) return {.Settings = std::move(s)};
  }
  s.SeenMessages.push_back(
      {.ChannelID = std::string(channel_id), .ExternalMessageID = std::string(message_id), .SeenAt = Now()});
  if (s.SeenMessages.size() > kMaxSeenMessages) {
    s.SeenMessages.erase(s.SeenMessages.begin(),
                         s.SeenMessages.begin() + static_cast<std::ptrdiff_t>(s.SeenMessages.size() - kMaxSeenMessages));
  }
  return {.Settings = std::move(s), .Added = true};
}

}  // namespace velmar::weixin
