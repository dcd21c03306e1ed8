// The chats with one member of a team conversation or with its whole group: the snapshot and the
// chairman's new message.
#include <string>
#include <tuple>
#include <vector>

#include "internal/api/error_response.h"
#include "internal/api/json_response.h"
#include "internal/api/mobile/chat_delivery.h"
#include "internal/api/mobile/chat_messages.h"
#include "internal/api/mobile/lookup_error.h"
#include "internal/api/mobile/mobile_companion.h"
#include "internal/base/text.h"
#include "internal/gateway/errors.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"
#include "internal/toolapi/permission_mode.h"

namespace velmar::api::mobile {
namespace {

// The route's target names the whole group only when it is exactly this; "Group" is a participant
// ID like any other.
constexpr std::string_view kGroup = "group";

struct MobileCompanyChatProfile {
  std::string ID;
  std::string Name;
  std::string Title;
  std::string Kind;
  std::string Appearance;
};

constexpr auto JsonFields(std::type_identity<MobileCompanyChatProfile>) {
  using base::JsonField;
  using P = MobileCompanyChatProfile;
  return std::tuple{JsonField("id", &P::ID), JsonField("name", &P::Name), JsonField("title", &P::Title),
                    JsonField("kind", &P::Kind), JsonField("appearance", &P::Appearance, base::Omit::kEmpty)};
}

struct MobileCompanyConversationSnapshot {
  std::string ConversationID;
  MobileCompanyChatProfile Target;
  std::vector<MobileCompanyMessage> Messages;
  bool IsRunning = false;
};

constexpr auto JsonFields(std::type_identity<MobileCompanyConversationSnapshot>) {
  using base::JsonField;
  using S = MobileCompanyConversationSnapshot;
  return std::tuple{JsonField("conversationId", &S::ConversationID), JsonField("target", &S::Target),
                    JsonField("messages", &S::Messages), JsonField("isRunning", &S::IsRunning)};
}

struct MobileCompanyTarget {
  domain::Conversation Conversation;
  MobileCompanyChatProfile Profile;
};

// The conversation (whatever its kind or archive state) and who the target names in it: the group,
// or the first participant whose ID is the trimmed target; none is store::ErrNotFound.
base::Result<MobileCompanyTarget> mobileCompanyTarget(store::ConversationStore& conversations,
                                                      const base::Context& ctx,
                                                      const std::string& conversation_id,
                                                      std::string_view target) {
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          conversations.GetConversation(ctx, conversation_id));
  const std::string_view trimmed = base::TrimSpace(target);
  if (trimmed == kGroup) {
    std::string name(base::TrimSpace(conversation.Team.Name));
    if (name.empty()) name = base::TrimSpace(conversation.Title);
    MobileCompanyChatProfile group{
        .ID = std::string(kGroup), .Name = std::move(name), .Title = "团队群聊", .Kind = std::string(kGroup)};
    return MobileCompanyTarget{.Conversation = std::move(conversation), .Profile = std::move(group)};
  }
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    if (participant.ID != trimmed) continue;
    MobileCompanyChatProfile member{.ID = participant.ID,
                                    .Name = participant.Name,
                                    .Title = participant.Title,
                                    .Kind = "member",
                                    .Appearance = participant.Appearance};
    return MobileCompanyTarget{.Conversation = std::move(conversation), .Profile = std::move(member)};
  }
  return base::Fail(store::ErrNotFound);
}

const base::Error kErrMessagesUnreadable =
    base::Error::Sentinel("读取会话消息失败，请稍后重试", base::ErrorKind::kInternal);
const base::Error kErrRunsUnreadable =
    base::Error::Sentinel("读取会话状态失败，请稍后重试", base::ErrorKind::kInternal);
const base::Error kErrMemberBusy =
    base::Error::Sentinel("该成员正在处理上一条消息，请稍后再发", base::ErrorKind::kConflict);

// A run waiting for a permission still holds its agent: the member is not free to answer.
bool runUnderWay(const domain::Run& run) {
  return run.Status == domain::kRunQueued || run.Status == domain::kRunRunning ||
         run.Status == domain::kRunWaitingPermission;
}

}  // namespace

void MobileCompanion::HandleMobileCompanyConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                      const std::string& conversation_id,
                                                      const std::string& target) {
  auto resolved = mobileCompanyTarget(*deps_.Conversations, r.Context(), conversation_id, target);
  if (!resolved) return writeMobileCompanyLookupError(w, resolved.error());
  auto messages = deps_.Conversations->ListMessages(r.Context(), conversation_id);
  if (!messages) return writeError(w, kErrMessagesUnreadable);
  auto runs = deps_.Runs->ListRunsByConversation(r.Context(), conversation_id);
  if (!runs) return writeError(w, kErrRunsUnreadable);

  const bool group = target == kGroup;
  MobileCompanyConversationSnapshot snapshot{.ConversationID = resolved->Conversation.ID,
                                             .Target = std::move(resolved->Profile),
                                             .Messages = mobileCompanyMessages(*messages, target)};
  if (group) {
    // One read of the event log per run; a run whose events cannot be read adds nothing.
    std::vector<std::vector<domain::Event>> runs_events;
    for (const domain::Run& run : *runs) {
      if (auto events = deps_.Runs->ListRunEvents(r.Context(), run.ID))
        runs_events.push_back(std::move(*events));
    }
    for (MobileCompanyMessage& post : mobileGroupEventMessages(runs_events))
      snapshot.Messages.push_back(std::move(post));
    keepLatestMobileMessages(snapshot.Messages);
  }
  for (const domain::Run& run : *runs) {
    if (runUnderWay(run) && (group || run.AgentID == target)) snapshot.IsRunning = true;
  }
  writeJSON(w, 200, snapshot);
}

// The gateway alone decides whether the member is busy (under its delivery lock), so two messages
// at once cannot both start a run; a group message reaches a busy member through its inbox.
void MobileCompanion::HandleMobileCompanyMessage(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                 const std::string& conversation_id,
                                                 const std::string& target) {
  std::optional<std::string> content = readMobileMessageContent(r, w);
  if (!content) return;
  auto resolved = mobileCompanyTarget(*deps_.Conversations, r.Context(), conversation_id, target);
  if (!resolved) return writeMobileCompanyLookupError(w, resolved.error());
  const std::vector<domain::ContentBlock> blocks = {
      {.Type = std::string(domain::kContentText), .Text = *content}};
  auto delivered = deps_.Gateway->DeliverUserMessageWhenIdle(r.Context(), conversation_id, target,
                                                             resolved->Conversation.ReasoningEffort, blocks,
                                                             toolapi::kToolPermissionFullAccess);
  if (!delivered) {
    if (base::Is(delivered.error(), gateway::ErrAgentBusy)) {
      return writeError(w, kErrMemberBusy);
    }
    return writeError(w, kErrMobileMessageNotSent);
  }
  writeMobileMessageAccepted(w, *delivered, target);
}

}  // namespace velmar::api::mobile
