/*
 * Takes a message from an outside chat to the conversation it belongs to and starts a run there,
 * or answers it as a slash command. RouteMessage holds the chat's lock throughout, drops messages
 * seen before, turns away senders who aren't allowed, and then either runs a command or picks a
 * target and delivers the text. Bindings, seen messages and context tokens live in the channel
 * settings, and every change to them goes through saveChannels. The settings read at the start
 * serve decisions; saving works on those the update hands in.
 */
#include "internal/weixin/channel_router.h"

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "internal/base/error_join.h"
#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/employees/binding.h"
#include "internal/employees/organisation_lock.h"
#include "internal/groups/group_ids.h"
#include "internal/logging/attr.h"
#include "internal/store/errors.h"
#include "internal/teammanager/manager.h"
#include "internal/teams/team_ids.h"
#include "internal/toolapi/permission_mode.h"

namespace velmar::weixin {
namespace {

// The one text for every failure to get the default team, whichever step of newChannelConversation
// failed.
constexpr const char* kNoTeam = "请先创建并启用团队和岗位";
constexpr std::string_view kSeeList = "\n使用 /list 查看所有会话。";

// The first non-blank of the texts, trimmed; "." (the working folder) when all are blank.
std::string firstWorkspace(std::string_view given, std::string_view fallback) {
  for (std::string_view candidate : {given, fallback}) {
    const std::string_view trimmed = base::TrimSpace(candidate);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return ".";
}

// The absolute, cleaned form of the path, relative ones against the process's working folder.
base::Result<std::string> absolutePath(const std::string& path) {
  // With an error code the failure comes back as a result; the other overload would throw.
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  if (failed) return base::Fail(failed.message());
  // Normalising works on the text alone and follows no symbolic links. "/a/../b/" becomes "/b/"
  // and the loop then takes the slash, giving "/b"; a lone "/" is kept by the size check.
  std::string cleaned = absolute.lexically_normal().string();
  while (cleaned.size() > 1 && cleaned.ends_with('/')) cleaned.pop_back();
  return cleaned;
}

// Counts UTF-8 characters, not bytes, so a cut never splits one in valid text. It steps back from
// the end, passing over continuation bytes (10xxxxxx) until it stands on a first byte. For "微信ab"
// and 3 the result is "信ab"; a text with fewer characters comes back whole.
std::string lastCharacters(std::string_view text, size_t count) {
  size_t at = text.size();
  for (size_t seen = 0; at > 0 && seen < count; ++seen) {
    do --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
  }
  return std::string(text.substr(at));
}

// A group without a name is told apart by the end of its chat ID: "abcdef1234567890" with the
// label "微信机器人" gives "微信机器人群聊 · 34567890". A direct chat without a sender name gets the label and
// "DM", so several such chats share one title.
std::string conversationTitle(const ChannelSource& source) {
  if (source.ChatType == "group") {
    return source.Label + "群聊 · " +
           (source.SenderName.empty() ? lastCharacters(source.ExternalChatID, 8) : source.SenderName);
  }
  if (!source.SenderName.empty()) return source.Label + " · " + source.SenderName;
  return source.Label + " DM";
}

// 03-07 14:05, in the machine's local time.
std::string listTime(const base::Time& t) {
  const time_t seconds = static_cast<time_t>(t.Unix());
  struct tm local {};
  // The variant with a caller's buffer, since plain localtime shares one between threads and chats
  // are served concurrently.
  localtime_r(&seconds, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%m-%d %H:%M", &local);
  return buf;
}

std::string orDot(std::string_view path) { return path.empty() ? "." : std::string(path); }

// Empty when the conversation has no participants, which callers can test for without touching
// front() on an empty list.
std::string firstParticipantID(const domain::Conversation& c) {
  return c.Participants.empty() ? "" : c.Participants.front().ID;
}

bool hasParticipant(const domain::Conversation& c, std::string_view id) {
  return std::ranges::any_of(c.Participants, [&](const domain::ConversationAgent& a) { return a.ID == id; });
}

// The pointer leads into the settings passed in, so it holds only as long as they live unchanged;
// null when the chat has no binding. Both the channel and the chat must match, because two
// channels may use the same chat ID.
const domain::ChannelBinding* chatBinding(const domain::ChannelSettings& channels,
                                          const ChannelSource& source) {
  for (const domain::ChannelBinding& b : channels.Bindings) {
    if (b.ChannelID == source.ChannelID && b.ExternalChatID == source.ExternalChatID) return &b;
  }
  return nullptr;
}

// Message IDs are compared within their channel, so equal IDs from two channels don't count as
// duplicates.
bool seen(const domain::ChannelSettings& channels, const ChannelSource& source) {
  return std::ranges::any_of(channels.SeenMessages, [&](const domain::ChannelSeenMessage& m) {
    return m.ChannelID == source.ChannelID && m.ExternalMessageID == source.ExternalMessageID;
  });
}

// Commands show their user which step failed and so ask for the context; ordinary routing passes
// the cause on as it is.
base::Error wrapIf(bool explain, std::string_view context, const base::Error& cause) {
  return explain ? base::Error::Wrap(context, cause) : cause;
}

}  // namespace

// The logger is taken from deps_ and not from the parameter, which has been moved from by then;
// deps_ must therefore be initialised before log_.
ChannelRouter::ChannelRouter(ChannelRouterDeps deps)
    : deps_(std::move(deps)), log_(deps_.Logger.With({{"component", "channel"}})) {
  // A caller may leave the clock out; from here on it is never null.
  if (deps_.Clock == nullptr) deps_.Clock = &base::SystemClock();
}

// Gives the chat's own mutex, made on first use. mu_ guards just the map and is released on
// return, so waiting for a busy chat doesn't block the others. The mutexes sit behind pointers, so
// the returned reference stays valid while the map grows.
std::mutex& ChannelRouter::chatLock(const ChannelSource& source) {
  std::lock_guard lock(mu_);
  std::unique_ptr<std::mutex>& chat = locks_[source.ChannelID + ":" + source.ExternalChatID];
  if (!chat) chat = std::make_unique<std::mutex>();
  return *chat;
}

// Applies a change to the channel part of the settings inside one update. The change gets the
// settings as the update sees them, not the copy RouteMessage read earlier, so work done by other
// chats in between isn't overwritten. An error from the change is returned from the update's
// callback in place of new settings.
base::Status ChannelRouter::saveChannels(
    const base::Context& ctx,
    const std::function<base::Result<domain::ChannelSettings>(domain::ChannelSettings)>& change) {
  auto saved = deps_.Settings->UpdateSettings(ctx, [&](domain::Settings s) -> base::Result<domain::Settings> {
    VELMAR_ASSIGN_OR_RETURN(s.Channels, change(std::move(s.Channels)));
    return s;
  });
  if (!saved) return base::Fail(saved.error());
  return base::Ok();
}

base::Result<RouteResult> ChannelRouter::RouteMessage(const base::Context& ctx,
                                                      std::string_view workspace_path,
                                                      const ChannelMessage& message) {
  const ChannelSource& source = message.Source;
  // Held to the end, so two messages of one chat run one after the other: the second sees the
  // binding and the seen mark left by the first, and a chat without a binding doesn't get two new
  // conversations.
  std::lock_guard chat(chatLock(source));
  const logging::Logger log = log_.With({{"channel", source.ChannelID}});
  VELMAR_ASSIGN_OR_RETURN(const domain::Settings settings, deps_.Settings->GetSettings(ctx));
  const domain::ChannelSettings& channels = settings.Channels;

  // A message without a channel or message ID can't be recorded as seen in a way that tells it
  // from others, so it is skipped too, under the same reason.
  if (source.ChannelID.empty() || source.ExternalMessageID.empty() || seen(channels, source)) {
    log.Info("外部消息已跳过", {{"reason", "duplicate"}, {"message_id", source.ExternalMessageID}});
    return RouteResult{.Kind = "skipped", .Reason = "duplicate"};
  }
  // An empty sender must not pass as the owner by matching an owner ID that is itself empty.
  // Anyone else needs an entry in the list of allowed senders.
  const bool allowed =
      (!source.SenderID.empty() && source.SenderID == deps_.State->OwnerUserID(channels)) ||
      std::ranges::find(channels.AllowedSenderIDs, source.SenderID) != channels.AllowedSenderIDs.end();
  if (!allowed) return refuseSender(ctx, source);
  // Commands come after the sender check, so a stranger can neither create nor list nor switch
  // conversations.
  if (std::optional<SlashCommand> command = ParseSlashCommand(message.Text)) {
    return handleSlashCommand(ctx, workspace_path, channels, message, *command);
  }

  VELMAR_ASSIGN_OR_RETURN(const Target target, chooseTarget(ctx, workspace_path, channels, message));
  VELMAR_ASSIGN_OR_RETURN(const domain::Conversation conversation,
                          deps_.Conversations->GetConversation(ctx, target.ConversationID));
  // The agent remembered for the target may have left the conversation since; the first
  // participant then answers. The agent chosen here is also the one saved with the binding.
  const std::string agent_id = !target.AgentID.empty() && hasParticipant(conversation, target.AgentID)
                                   ? target.AgentID
                                   : firstParticipantID(conversation);
  if (!deps_.Gateway) return base::Fail("missing channel message gateway");
  const std::vector<domain::ContentBlock> content = {
      {.Type = std::string(domain::kContentText), .Text = message.Text}};
  VELMAR_ASSIGN_OR_RETURN(
      const gateway::UserMessageResult delivered,
      deps_.Gateway->DeliverUserMessage(ctx, conversation.ID, agent_id, conversation.ReasoningEffort, content,
                                        toolapi::kToolPermissionFullAccess));
  // Saved after the delivery has succeeded. When it fails, the message isn't marked as seen, so
  // the same message arriving again is tried anew and not skipped as a duplicate. Binding, token
  // and seen mark go into one update and so are stored together.
  VELMAR_TRY(saveChannels(ctx, [&](domain::ChannelSettings s) {
    s = deps_.State
            ->BindConversationTarget(std::move(s), source.ChannelID, source.ExternalChatID, conversation.ID,
                                     agent_id, target.WorkspacePath)
            .Settings;
    s = deps_.State->SaveBindingContextToken(std::move(s), source.ChannelID, source.ExternalChatID,
                                             message.ContextToken);
    return deps_.State->MarkSeen(std::move(s), source.ChannelID, source.ExternalMessageID).Settings;
  }));
  log.Info("外部消息已路由到 run", {{"conversation_id", conversation.ID},
                                    {"agent_id", agent_id},
                                    {"message_id", delivered.Message.ID},
                                    {"run_id", delivered.RunID}});
  return RouteResult{.Kind = "routed",
                     .ConversationID = conversation.ID,
                     .MessageID = delivered.Message.ID,
                     .RunID = delivered.RunID};
}

// Marks the message as seen and offers the sender for confirmation. A sender who is newly recorded
// as waiting gets a reply; the others are skipped without one. Because of the seen mark, the same
// message arriving again ends as a duplicate and brings no second reply.
base::Result<RouteResult> ChannelRouter::refuseSender(const base::Context& ctx, const ChannelSource& source) {
  const logging::Logger log = log_.With({{"channel", source.ChannelID}});
  bool waiting = false;
  // Decided inside the settings update, so that of two strangers writing at once only one waits.
  VELMAR_TRY(saveChannels(ctx, [&](domain::ChannelSettings s) -> base::Result<domain::ChannelSettings> {
    s = deps_.State->MarkSeen(std::move(s), source.ChannelID, source.ExternalMessageID).Settings;
    VELMAR_ASSIGN_OR_RETURN(ChannelState::Waiting recorded,
                            deps_.State->RecordWaitingSender(ctx, std::move(s), source.SenderID));
    // Carried out of the callback by reference, since the update itself returns only settings. It
    // is read after the update has succeeded.
    waiting = recorded.Recorded;
    return std::move(recorded.Settings);
  }));
  if (waiting) {
    log.Info("外部消息发送者等待董事长确认",
             {{"sender_id", source.SenderID}, {"message_id", source.ExternalMessageID}});
    return RouteResult{
        .Kind = "skipped", .Reason = "unconfirmed", .Reply = std::string(kAwaitingConfirmationReply)};
  }
  log.Info("外部消息发送者未授权",
           {{"sender_id", source.SenderID}, {"message_id", source.ExternalMessageID}});
  return RouteResult{.Kind = "skipped", .Reason = "unauthorized"};
}

// Tries three sources in turn: the chat's binding, the default target, and a new conversation. A
// later one is used only when those before it give nothing.
base::Result<ChannelRouter::Target> ChannelRouter::chooseTarget(const base::Context& ctx,
                                                                std::string_view workspace_path,
                                                                const domain::ChannelSettings& channels,
                                                                const ChannelMessage& message) {
  if (const domain::ChannelBinding* bound = chatBinding(channels, message.Source)) {
    // A binding to a deleted conversation is passed over, and the delivery's save then replaces
    // it. Any other read error ends the routing, so a passing store failure doesn't move the chat
    // to another conversation.
    VELMAR_ASSIGN_OR_RETURN(const bool exists, conversationExists(ctx, bound->ConversationID));
    if (exists) return Target{bound->ConversationID, bound->AgentID, bound->WorkspacePath};
  }
  if (std::optional<Target> fallback = defaultChannelTarget(ctx, channels)) return *fallback;
  // The caller's workspace comes first, then the configured default, then the process's working
  // folder.
  VELMAR_ASSIGN_OR_RETURN(const std::string workspace,
                          absolutePath(firstWorkspace(workspace_path, channels.DefaultWorkspacePath)));
  VELMAR_ASSIGN_OR_RETURN(const domain::Conversation made,
                          newChannelConversation(ctx, workspace, message, /*explain=*/false));
  return Target{made.ID, firstParticipantID(made), workspace};
}

// Separates "not there" from "could not be read": only ErrNotFound counts as false, every other
// error is returned.
base::Result<bool> ChannelRouter::conversationExists(const base::Context& ctx, const domain::ID& id) {
  auto found = deps_.Conversations->GetConversation(ctx, id);
  if (found) return true;
  if (found.error().Is(store::ErrNotFound)) return false;
  return base::Fail(found.error());
}

// Finds a target without creating one. The configured conversation counts only while its agent
// still takes part in it; after that comes the first company conversation in the listing that has
// a participant. Errors aren't reported here: they count as no default, and chooseTarget goes on
// to create a conversation.
std::optional<ChannelRouter::Target> ChannelRouter::defaultChannelTarget(
    const base::Context& ctx, const domain::ChannelSettings& channels) {
  if (!channels.DefaultConversationID.empty() && !channels.DefaultAgentID.empty()) {
    auto chosen = deps_.Conversations->GetConversation(ctx, channels.DefaultConversationID);
    if (chosen && hasParticipant(*chosen, channels.DefaultAgentID)) {
      return Target{chosen->ID, channels.DefaultAgentID, chosen->WorkspacePath};
    }
  }
  auto listed = deps_.Conversations->ListConversations(ctx);
  if (!listed) return std::nullopt;
  for (const domain::Conversation& c : *listed) {
    // A company conversation without participants is passed over, since there would be no agent to
    // address.
    if (c.Kind == domain::kConversationKindCompany && !firstParticipantID(c).empty()) {
      return Target{c.ID, firstParticipantID(c), c.WorkspacePath};
    }
  }
  return std::nullopt;
}

// Creates, numbers, staffs and stores a team conversation with the default team. The workspace is
// stored as given, so callers make it absolute first. With explain set, errors from numbering
// onwards name the step that failed; the team errors read the same either way.
base::Result<domain::Conversation> ChannelRouter::newChannelConversation(const base::Context& ctx,
                                                                         std::string workspace,
                                                                         const ChannelMessage& message,
                                                                         bool explain) {
  // Stamps in UTC like every other conversation's, so that the listing's text order stays the
  // time order.
  const base::Time now = deps_.Clock->Now().UTC();
  // The default team; why it cannot be had is of no use to a chat user.
  const teammanager::Manager manager(deps_.Settings);
  auto config = manager.Resolve(ctx, "");
  if (!config) return base::Fail(kNoTeam);
  auto team = manager.ConversationTeamFromConfig(ctx, *config);
  if (!team) return base::Fail(kNoTeam);
  auto participants = manager.InitialParticipants(ctx, now, *team);
  if (!participants) return base::Fail(kNoTeam);

  // Not stored yet: the numbers and the employee records are added to this value first, and
  // CreateConversation writes it once they are in place.
  domain::Conversation conversation{.ID = domain::NewID("conv"),
                                    .Kind = std::string(domain::kConversationKindTeam),
                                    .Title = conversationTitle(message.Source),
                                    .ThreadID = domain::NewID("thread"),
                                    .Team = std::move(*team),
                                    .Participants = std::move(*participants),
                                    .WorkspacePath = std::move(workspace),
                                    .CreatedAt = now,
                                    .UpdatedAt = now};
  // Held until the function returns, so numbering, staffing, storing and any clean-up form one
  // step for everyone who takes this lock. If it were released after the numbering, another
  // creation could be given the same number before this one is stored.
  auto organisation = employees::HoldOrganisationLock();
  // The conversation is moved in here and lives on in numbered, which the later steps replace or
  // fill.
  auto numbered = groups::AssignConversationGroupID(ctx, *deps_.Conversations, std::move(conversation));
  if (!numbered) return base::Fail(wrapIf(explain, "分配群号失败", numbered.error()));
  numbered = teams::AssignTeamID(ctx, *deps_.Conversations, *deps_.Employees, std::move(*numbered));
  if (!numbered) return base::Fail(wrapIf(explain, "分配团队编号失败", numbered.error()));
  // Gathers the steps that may leave employee records behind into one status, so that a failure of
  // either leads to the same clean-up below. The numbering failures above return directly.
  base::Status stored = [&]() -> base::Status {
    auto staffed =
        employees::BindConversationParticipants(ctx, *deps_.Settings, *deps_.Employees, now, *numbered);
    if (!staffed) return base::Fail(wrapIf(explain, "创建员工档案失败", staffed.error()));
    *numbered = std::move(*staffed);
    base::Status created = deps_.Conversations->CreateConversation(ctx, *numbered);
    if (!created) return base::Fail(wrapIf(explain, "创建会话失败", created.error()));
    return base::Ok();
  }();
  if (stored) return std::move(*numbered);
  // Records made for a conversation that was not stored would hold numbers no one bears; the
  // clean-up runs even when the caller's context has just ended.
  base::Status cleaned =
      employees::DeleteConversationEmployees(base::WithoutCancel(ctx), *deps_.Employees, numbered->ID);
  // The first error stays in front and the failed clean-up is added to it, so neither is lost.
  if (!cleaned) return base::Fail(*base::JoinErrors({stored.error(), cleaned.error()}));
  return base::Fail(stored.error());
}

// Runs one command, saves its effects and gives the reply for the chat. The commands don't touch
// the channel settings themselves: they return the target to switch to as Rebind, and the save
// below applies it along with the seen mark and the token.
base::Result<RouteResult> ChannelRouter::handleSlashCommand(const base::Context& ctx,
                                                            std::string_view workspace_path,
                                                            const domain::ChannelSettings& channels,
                                                            const ChannelMessage& message,
                                                            const SlashCommand& command) {
  const ChannelSource& source = message.Source;
  const logging::Logger log = log_.With({{"channel", source.ChannelID}});
  // Names are compared exactly. An unknown one isn't an error but gets a reply listing the
  // commands that exist.
  base::Result<CommandAnswer> answer =
      command.Name == "/new"    ? cmdNew(ctx, workspace_path, channels, message, command.Args)
      : command.Name == "/list" ? cmdList(ctx, channels, source)
      : command.Name == "/switch"
          ? cmdSwitch(ctx, command.Args)
          : base::Result<CommandAnswer>(
                CommandAnswer{.Reply = "未知命令: " + command.Name + "\n支持的命令: /new, /list, /switch"});
  // Runs for a failed command too, before its error is returned. The message is then marked as
  // seen, so a "/new" that failed isn't run again when the same message arrives again, unlike a
  // failed delivery in RouteMessage.
  VELMAR_TRY(saveChannels(ctx, [&](domain::ChannelSettings s) {
    // Set by /new and by a successful /switch; /list, an unknown command or a wrong argument leave
    // the chat's binding as it was.
    if (answer && answer->Rebind) {
      const Target& to = *answer->Rebind;
      s = deps_.State
              ->BindConversationTarget(std::move(s), source.ChannelID, source.ExternalChatID,
                                       to.ConversationID, to.AgentID, to.WorkspacePath)
              .Settings;
    }
    s = deps_.State->MarkSeen(std::move(s), source.ChannelID, source.ExternalMessageID).Settings;
    return deps_.State->SaveBindingContextToken(std::move(s), source.ChannelID, source.ExternalChatID,
                                                message.ContextToken);
  }));
  if (!answer) {
    log.Warn("外部斜杠命令处理失败", {{"command", command.Name}, logging::ErrorAttr(answer.error())});
    return base::Fail(answer.error());
  }
  log.Info("外部斜杠命令处理完成", {{"command", command.Name}, {"result_kind", "command"}});
  return RouteResult{.Kind = "command", .Reply = std::move(answer->Reply)};
}

// Always makes a new conversation, even when the chat has a binding, and returns it as the new
// target. The rest of the line is the workspace, blanks inside it included.
base::Result<ChannelRouter::CommandAnswer> ChannelRouter::cmdNew(const base::Context& ctx,
                                                                 std::string_view workspace_path,
                                                                 const domain::ChannelSettings& channels,
                                                                 const ChannelMessage& message,
                                                                 std::string_view args) {
  std::string wanted(base::TrimSpace(args));
  // Without an argument the workspace is chosen as in chooseTarget, so "/new" and a first message
  // end up in the same folder.
  if (wanted.empty()) wanted = firstWorkspace(workspace_path, channels.DefaultWorkspacePath);
  base::Result<std::string> path = absolutePath(wanted);
  // A bad path is the user's to correct, so it goes back as a reply; a failure to create the
  // conversation is returned as an error.
  if (!path) return CommandAnswer{.Reply = "工作区路径无法解析: " + path.error().Text()};
  VELMAR_ASSIGN_OR_RETURN(const domain::Conversation made,
                          newChannelConversation(ctx, *path, message, /*explain=*/true));
  return CommandAnswer{.Reply = "已创建新会话 " + made.ID + " 并切换到该会话。\n工作区: " + *path,
                       .Rebind = Target{made.ID, firstParticipantID(made), *path}};
}

// Lists the conversations in the store's order, numbered from 1. cmdSwitch counts through the same
// listing, so the two must keep the same order and the same first number.
base::Result<ChannelRouter::CommandAnswer> ChannelRouter::cmdList(const base::Context& ctx,
                                                                  const domain::ChannelSettings& channels,
                                                                  const ChannelSource& source) {
  auto listed = deps_.Conversations->ListConversations(ctx);
  if (!listed) return base::Fail(base::Error::Wrap("获取会话列表失败", listed.error()));
  if (listed->empty()) return CommandAnswer{.Reply = "当前没有会话。使用 /new 创建一个新会话。"};
  // Null for a chat that isn't bound yet; no line is then marked as the current one.
  const domain::ChannelBinding* bound = chatBinding(channels, source);
  std::string reply = "你的会话列表 (共 " + std::to_string(listed->size()) + " 个):\n";
  for (size_t i = 0; i < listed->size(); ++i) {
    const domain::Conversation& c = (*listed)[i];
    reply += std::to_string(i + 1) + ". " + c.ID + "    " + listTime(c.UpdatedAt) + "    " +
             orDot(c.WorkspacePath) + (bound != nullptr && bound->ConversationID == c.ID ? " (当前)" : "") +
             "\n";
  }
  reply += "\n使用 /switch <序号或ID> 切换会话";
  return CommandAnswer{.Reply = std::move(reply)};
}

// Takes an ID or a number from the list. The number refers to the listing as it is now, so it can
// mean another conversation than before if the listing has changed since "/list".
base::Result<ChannelRouter::CommandAnswer> ChannelRouter::cmdSwitch(const base::Context& ctx,
                                                                    std::string_view args) {
  const std::string wanted(base::TrimSpace(args));
  if (wanted.empty()) return CommandAnswer{.Reply = "请指定会话 ID 或序号。" + std::string(kSeeList)};
  auto listed = deps_.Conversations->ListConversations(ctx);
  if (!listed) return base::Fail(base::Error::Wrap("获取会话列表失败", listed.error()));
  // IDs are tried first, so an ID that looks like a number wins over the position.
  auto found = std::ranges::find_if(*listed, [&](const domain::Conversation& c) { return c.ID == wanted; });
  for (size_t i = 0; found == listed->end() && i < listed->size(); ++i) {
    // Positions are compared as text, which needs no parsing and so can't overflow. With three
    // conversations "2" matches at i = 1 and picks the second; "0", "4" and "02" match nothing and
    // lead to the reply below.
    if (std::to_string(i + 1) == wanted) found = listed->begin() + static_cast<std::ptrdiff_t>(i);
  }
  if (found == listed->end()) return CommandAnswer{.Reply = "未找到会话: " + wanted + std::string(kSeeList)};
  // The chat will talk to the conversation's first participant, whichever agent it was bound to
  // before.
  return CommandAnswer{.Reply = "已切换到会话 " + found->ID + "\n工作区: " + orDot(found->WorkspacePath),
                       .Rebind = Target{found->ID, firstParticipantID(*found), found->WorkspacePath}};
}

}  // namespace velmar::weixin
