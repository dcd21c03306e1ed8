// The chat with the executive assistant, the chairman's secretary: its office is the company
// conversation, and the phone sees every message there.
#include <string>
#include <tuple>
#include <vector>

#include "internal/api/error_response.h"
#include "internal/api/json_response.h"
#include "internal/api/mobile/chat_delivery.h"
#include "internal/api/mobile/chat_messages.h"
#include "internal/api/mobile/mobile_companion.h"
#include "internal/api/mobile/portraits.h"
#include "internal/gateway/errors.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"
#include "internal/store/settings_store.h"
#include "internal/toolapi/permission_mode.h"

namespace velmar::api::mobile {

// Kept outside the unnamed namespace because mobile_companion.h declares it extern; inside, it
// would be a separate object and users in other sources would fail to link.
const base::Error kErrNoSecretary =
    base::Error::Sentinel("请先在 Mac 上初始化董事长秘书", base::ErrorKind::kNotFound);

namespace {

// Filled from the assistant's entry among the conversation's participants, not from an employee
// record, so ID is the participant's ID.
struct MobileSecretaryProfile {
  std::string ID;
  std::string Name;
  std::string Title;
  std::string Appearance;
  std::string AvatarURL;
};

constexpr auto JsonFields(std::type_identity<MobileSecretaryProfile>) {
  using base::JsonField;
  using P = MobileSecretaryProfile;
  return std::tuple{JsonField("id", &P::ID), JsonField("name", &P::Name), JsonField("title", &P::Title),
                    JsonField("appearance", &P::Appearance), JsonField("avatarUrl", &P::AvatarURL)};
}

// The whole chat screen in one answer. No field has an omit rule, so an empty message list and a
// false isRunning are still written.
struct MobileSecretarySnapshot {
  std::string ConversationID;
  MobileSecretaryProfile Secretary;
  std::vector<MobileSecretaryMessage> Messages;
  bool IsRunning = false;
};

constexpr auto JsonFields(std::type_identity<MobileSecretarySnapshot>) {
  using base::JsonField;
  using S = MobileSecretarySnapshot;
  return std::tuple{JsonField("conversationId", &S::ConversationID), JsonField("secretary", &S::Secretary),
                    JsonField("messages", &S::Messages), JsonField("isRunning", &S::IsRunning)};
}

const base::Error kErrSecretaryUnreadable =
    base::Error::Sentinel("读取秘书信息失败，请稍后重试", base::ErrorKind::kInternal);
const base::Error kErrSecretaryMessagesUnreadable =
    base::Error::Sentinel("读取秘书消息失败，请稍后重试", base::ErrorKind::kInternal);
const base::Error kErrSecretaryRunsUnreadable =
    base::Error::Sentinel("读取秘书运行状态失败，请稍后重试", base::ErrorKind::kInternal);
const base::Error kErrSecretarySettingsUnreadable =
    base::Error::Sentinel("读取秘书设置失败，请稍后重试", base::ErrorKind::kInternal);
// A conflict, apart from the general sending failure, so the phone can tell a secretary still at
// work from a message that could not be delivered.
const base::Error kErrSecretaryBusy =
    base::Error::Sentinel("秘书正在处理上一条消息，请稍后再发", base::ErrorKind::kConflict);

// Separates a company that has no secretary yet, answered as not found, from a store that could
// not be read, answered as an internal failure.
void writeSecretaryLookupError(httpserver::ResponseWriter& w, const base::Error& err) {
  writeError(w, base::Is(err, store::ErrNotFound) ? kErrNoSecretary : kErrSecretaryUnreadable);
}

}  // namespace

// Goes through the whole list and keeps the best candidate so far, so the result does not depend
// on the order in which the store returns conversations.
base::Result<MobileSecretary> MobileCompanion::MobileSecretaryConversation(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Conversation> conversations,
                          deps_.Conversations->ListConversations(ctx));
  std::optional<MobileSecretary> found;
  for (domain::Conversation& conversation : conversations) {
    if (conversation.Kind != domain::kConversationKindCompany) continue;
    // Finds the first participant by role, whatever its position; a company conversation without
    // one is passed over.
    auto assistant = std::ranges::find(conversation.Participants, domain::kEmployeeRoleExecutiveAssistant,
                                       &domain::ConversationAgent::Role);
    if (assistant == conversation.Participants.end()) continue;
    // The later update wins: an office updated at 20 replaces one updated at 10. The negated
    // comparison leaves equal times, where the smaller ID wins, so repeated calls settle on the
    // same office.
    const bool better = !found || found->Conversation.UpdatedAt < conversation.UpdatedAt ||
                        (!(conversation.UpdatedAt < found->Conversation.UpdatedAt) &&
                         conversation.ID < found->Conversation.ID);
    if (better) found = MobileSecretary{.Conversation = conversation, .Assistant = *assistant};
  }
  if (!found) return base::Fail(store::ErrNotFound);
  return std::move(*found);
}

// Looks up the office, then its messages, then its runs. Each failing step has its own text, and
// no partial snapshot is sent.
void MobileCompanion::HandleMobileSecretary(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto secretary = MobileSecretaryConversation(r.Context());
  if (!secretary) return writeSecretaryLookupError(w, secretary.error());
  const domain::Conversation& office = secretary->Conversation;
  auto messages = deps_.Conversations->ListMessages(r.Context(), office.ID);
  if (!messages) return writeError(w, kErrSecretaryMessagesUnreadable);
  // The runs of the whole office are read, not just the assistant's, so a queued run of another
  // participant also makes isRunning true.
  auto runs = deps_.Runs->ListRunsByConversation(r.Context(), office.ID);
  if (!runs) return writeError(w, kErrSecretaryRunsUnreadable);

  const domain::ConversationAgent& assistant = secretary->Assistant;
  MobileSecretarySnapshot snapshot{.ConversationID = office.ID,
                                   .Secretary = {.ID = assistant.ID,
                                                 .Name = assistant.Name,
                                                 .Title = assistant.Title,
                                                 .Appearance = assistant.Appearance,
                                                 .AvatarURL = mobileSecretaryAvatarURL(
                                                     assistant.ID, assistant.Name, assistant.Appearance)},
                                   .Messages = mobileSecretaryMessages(*messages)};
  // A run waiting for the chairman's permission is not the secretary at work.
  for (const domain::Run& run : *runs) {
    // The flag starts false and is never set back, so one queued or running run is enough,
    // wherever it is in the list.
    if (run.Status == domain::kRunQueued || run.Status == domain::kRunRunning) snapshot.IsRunning = true;
  }
  writeJSON(w, 200, snapshot);
}

// The body is checked before the secretary is looked up, so a malformed message is reported as
// such even in a company without a secretary.
void MobileCompanion::HandleMobileSecretaryMessage(httpserver::Request& r, httpserver::ResponseWriter& w) {
  std::optional<std::string> content = readMobileMessageContent(r, w);
  // No value means readMobileMessageContent has already written the refusal; writing again here
  // would give a second answer.
  if (!content) return;
  auto secretary = MobileSecretaryConversation(r.Context());
  if (!secretary) return writeSecretaryLookupError(w, secretary.error());
  // Read before delivery because the assistant's reasoning effort comes from the company settings.
  // A failure here ends the request with nothing sent.
  auto settings = deps_.Settings->GetSettings(r.Context());
  if (!settings) return writeError(w, kErrSecretarySettingsUnreadable);
  const std::vector<domain::ContentBlock> blocks = {
      {.Type = std::string(domain::kContentText), .Text = *content}};
  const std::string& assistant_id = secretary->Assistant.ID;
  // Addressed by the assistant's participant ID inside the office, with full tool permissions. A
  // busy assistant makes the call fail rather than wait, and that case is picked out below.
  auto delivered = deps_.Gateway->DeliverUserMessageWhenIdle(
      r.Context(), secretary->Conversation.ID, assistant_id, settings->Company.Assistant.ReasoningEffort,
      blocks, toolapi::kToolPermissionFullAccess);
  if (!delivered) {
    if (base::Is(delivered.error(), gateway::ErrAgentBusy)) {
      return writeError(w, kErrSecretaryBusy);
    }
    return writeError(w, kErrMobileMessageNotSent);
  }
  writeMobileMessageAccepted(w, *delivered, assistant_id);
}

}  // namespace velmar::api::mobile
