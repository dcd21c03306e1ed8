// ChannelState: the operations on the channel record of the settings (domain::ChannelSettings):
// the Weixin connection with its login progress and poll cursor, the bindings of chats to
// conversations, the messages already routed. Each change takes a copy and returns the changed
// copy; callers apply it inside one store UpdateSettings, so the store serialises every writer.
//
// The bot token lives in the credential store (service "velmar-go", user "weixin-bot-token");
// the connection's Session keeps only "bot_token_configured": true and the cursor
// "get_updates_buf". A clear-text "bot_token" of an older settings file is moved to the credential
// store whenever the connection is written. A new token (entered or confirmed by QR) starts the
// Session afresh, which also forgets the channel's owner ("owner_user_id": the one WeChat user
// allowed to drive agents) and the sender waiting to become it ("waiting_sender_id"). The owner is
// the user the QR confirmation names, else only whom the chairman confirms: writing first makes
// nobody the owner, it only makes the writer the one shown as waiting.
//
// Errors: only the credential store fails; storing a token then fails and the settings stay as they
// were. A token that cannot be read counts as absent; a failed delete is ignored.
// Thread-safety: immutable after construction; the credential store is shared and thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/platform/credential_store.h"

namespace velmar::weixin {

// seenMessages keeps at most this many newest entries: far more than any poll brings.
inline constexpr size_t kMaxSeenMessages = 2000;

class ChannelState {
 public:
  ChannelState(std::shared_ptr<platform::CredentialStore> credentials, const base::Clock& clock);

  // The current time as the record writes it: local RFC 3339 with up to nine fraction digits.
  std::string Now() const;
  // ID "weixin", "微信机器人", "disconnected", "尚未连接", UpdatedAt now, no Session.
  domain::ChannelConnection BaseConnection() const;

  // The first "weixin" connection, normalised; the base connection when there is none.
  domain::ChannelConnection WeixinConnection(const domain::ChannelSettings& s) const;
  // The one connection without its Session: what every answer shows.
  std::vector<domain::ChannelConnection> PublicConnections(const domain::ChannelSettings& s) const;
  std::string BotToken(const base::Context& ctx, const domain::ChannelSettings& s) const;
  std::string UpdateCursor(const domain::ChannelSettings& s) const;
  std::string QRPayload(const domain::ChannelSettings& s) const;
  std::string OwnerUserID(const domain::ChannelSettings& s) const;
  // The first sender since the login while no owner is named; empty once an owner is.
  std::string WaitingSenderID(const domain::ChannelSettings& s) const;
  // An older settings file's token still in the Session.
  bool HoldsClearToken(const domain::ChannelSettings& s) const;

  // Normalises the connection and writes it in place of every "weixin" entry (appended when none).
  base::Result<domain::ChannelSettings> UpsertConnection(const base::Context& ctx, domain::ChannelSettings s,
                                                         domain::ChannelConnection c) const;
  // Writes the token to the credential store, then gives c a fresh Session: the flag, an empty
  // cursor and owner_user_id when owner is not empty.
  base::Status StoreToken(const base::Context& ctx, domain::ChannelConnection& c, std::string_view token,
                          std::string_view owner = "") const;
  // Only while a token is held: the cursor, "connected", "微信机器人已连接，正在监听消息。".
  base::Result<domain::ChannelSettings> SaveUpdateCursor(const base::Context& ctx, domain::ChannelSettings s,
                                                         std::string_view cursor) const;
  struct Waiting {
    domain::ChannelSettings Settings;
    bool Recorded = false;  // sender_id is now the one waiting
  };
  // Records sender_id as waiting when it is not empty, no owner is named and no one waits yet;
  // unchanged otherwise.
  base::Result<Waiting> RecordWaitingSender(const base::Context& ctx, domain::ChannelSettings s,
                                            std::string_view sender_id) const;
  // The chairman's choice: user_id owns the channel and no one waits any more.
  base::Result<domain::ChannelSettings> ConfirmOwner(const base::Context& ctx, domain::ChannelSettings s,
                                                     std::string_view user_id) const;
  // A fresh "disconnected" connection with detail "微信登录已失效，请重新扫码连接。"; the token cleared.
  base::Result<domain::ChannelSettings> ExpireSession(const base::Context& ctx, domain::ChannelSettings s) const;
  // The same with "已断开微信机器人".
  base::Result<domain::ChannelSettings> Disconnect(const base::Context& ctx, domain::ChannelSettings s) const;

  struct Bound {
    domain::ChannelSettings Settings;
    domain::ChannelBinding Binding;
  };
  // Binds the chat, keeping the first earlier binding's CreatedAt; the context token is emptied.
  Bound BindConversationTarget(domain::ChannelSettings s, std::string_view channel_id, std::string_view chat_id,
                               const domain::ID& conversation_id, std::string_view agent_id,
                               std::string_view workspace_path) const;
  domain::ChannelSettings SaveBindingContextToken(domain::ChannelSettings s, std::string_view channel_id,
                                                  std::string_view chat_id, std::string_view token) const;
  struct Marked {
    domain::ChannelSettings Settings;
    bool Added = false;
  };
  // Adds {channel, message, now} unless either ID is empty or the pair is there already; the oldest
  // entries beyond kMaxSeenMessages go.
  Marked MarkSeen(domain::ChannelSettings s, std::string_view channel_id, std::string_view message_id) const;

 private:
  base::Result<domain::ChannelSettings> reset(const base::Context& ctx, domain::ChannelSettings s,
                                              std::string_view detail) const;

  std::shared_ptr<platform::CredentialStore> credentials_;
  const base::Clock& clock_;
};

}  // namespace velmar::weixin
