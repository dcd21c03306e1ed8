// ChannelRouter: turns each inbound chat message into the answer of a slash command or a chairman
// message in the conversation the chat is bound to. Text goes through the messaging gateway as the
// chairman's chat message with the tool permission mode "full_access". A chat with no binding is
// bound to the default target (the settings' default conversation and agent, else the company
// office's first participant), else to a new "team" conversation of the default team template.
//
// Only the channel's owner ("owner_user_id") and the senders of "allowedSenderIds" drive agents:
// anyone else's message is marked seen and skipped, commands included, so that a stranger can
// neither start work nor read the list of conversations and their folders. While no owner is named,
// the first such sender is recorded as waiting for the chairman's confirmation and is told so once
// (kAwaitingConfirmationReply, reason "unconfirmed"); everyone else is skipped without a word
// ("unauthorized").
//
// Writes: the channel state (bindings, context tokens, seen marks) in one settings update at the
// end of each message, so that settings changed meanwhile by others survive; a message that fails
// before delivery writes nothing (a failed command still writes its seen mark and context token).
// New conversations and their employee records are stored under the organisation lock.
//
// Errors: settings and store failures, the gateway's refusal, "missing channel message gateway",
// and a failed command's error ("请先创建并启用团队和岗位", "创建会话失败: ..." and the like).
// Thread-safety: RouteMessage from any thread; messages of one chat are handled one at a time, in
// the order they come (a lock per chat spans the whole call, delivery included), those of
// different chats at once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "internal/base/clock.h"
#include "internal/domain/conversation.h"
#include "internal/gateway/service.h"
#include "internal/logging/logger.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"
#include "internal/weixin/channel_state.h"
#include "internal/weixin/router.h"
#include "internal/weixin/slash_command.h"

namespace velmar::weixin {

// The one answer to the first sender of a channel that has no owner yet.
inline constexpr std::string_view kAwaitingConfirmationReply =
    "这个微信号尚未获得董事长确认，消息不会被处理。请董事长在 Velmar 应用的“远程办公”设置中确认后再发送。";

struct ChannelRouterDeps {
  store::SettingsStore* Settings = nullptr;
  store::ConversationStore* Conversations = nullptr;
  store::EmployeeStore* Employees = nullptr;
  std::shared_ptr<gateway::Service> Gateway;  // may be null: deliveries then fail
  const ChannelState* State = nullptr;
  const base::Clock* Clock = nullptr;  // null: the system clock
  logging::Logger Logger;
};

class ChannelRouter final : public Router {
 public:
  explicit ChannelRouter(ChannelRouterDeps deps);

  // workspace_path, when not blank, wins over the settings' default workspace for conversations
  // made here.
  base::Result<RouteResult> RouteMessage(const base::Context& ctx, std::string_view workspace_path,
                                         const ChannelMessage& message) override;

 private:
  // Where a chat's messages go.
  struct Target {
    domain::ID ConversationID;
    std::string AgentID;
    std::string WorkspacePath;
  };
  // A command's answer and the binding it asks for.
  struct CommandAnswer {
    std::string Reply;
    std::optional<Target> Rebind;
  };

  std::mutex& chatLock(const ChannelSource& source);
  base::Result<RouteResult> handleSlashCommand(const base::Context& ctx, std::string_view workspace_path,
                                               const domain::ChannelSettings& channels,
                                               const ChannelMessage& message, const SlashCommand& command);
  base::Result<CommandAnswer> cmdNew(const base::Context& ctx, std::string_view workspace_path,
                                     const domain::ChannelSettings& channels, const ChannelMessage& message,
                                     std::string_view args);
  base::Result<CommandAnswer> cmdList(const base::Context& ctx, const domain::ChannelSettings& channels,
                                      const ChannelSource& source);
  base::Result<CommandAnswer> cmdSwitch(const base::Context& ctx, std::string_view args);
  base::Result<Target> chooseTarget(const base::Context& ctx, std::string_view workspace_path,
                                    const domain::ChannelSettings& channels, const ChannelMessage& message);
  std::optional<Target> defaultChannelTarget(const base::Context& ctx,
                                             const domain::ChannelSettings& channels);
  base::Result<bool> conversationExists(const base::Context& ctx, const domain::ID& id);
  // Builds, numbers and stores a conversation of the default team for the chat, its participants
  // with employee records. explain wraps each failure in the words a chat user reads.
  base::Result<domain::Conversation> newChannelConversation(const base::Context& ctx, std::string workspace,
                                                            const ChannelMessage& message, bool explain);
  // Marks a message of a sender who may not drive agents seen, and records them as waiting when
  // the channel has no owner and no one waits yet.
  base::Result<RouteResult> refuseSender(const base::Context& ctx, const ChannelSource& source);
  base::Status saveChannels(
      const base::Context& ctx,
      const std::function<base::Result<domain::ChannelSettings>(domain::ChannelSettings)>& change);

  ChannelRouterDeps deps_;
  logging::Logger log_;
  std::mutex mu_;  // guards locks_
  // One per chat ever seen ("channel:chat"), never removed: one per WeChat user who wrote.
  std::map<std::string, std::unique_ptr<std::mutex>> locks_;
};

}  // namespace velmar::weixin
