// The desktop pet's overview: the one record from which the pet shows the executive assistant
// (name, portrait, what it is doing, its newest answer as a bubble) and links to the office. It
// has no state of its own: every request and every stream event computes it again from the
// company settings and the office conversation.
//
// Only a failure to read the settings makes the overview fail (the store's error, unchanged);
// failures to list conversations, runs or messages count as no office, no unfinished run and no
// bubble.
// Thread-safety: functions over the store, which may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/settings.h"

namespace velmar::store {
class ConversationStore;
class RunStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::desktoppet {

// "idle", "working", "attention" and, on the event stream only, "error".
inline constexpr std::string_view kPetIdle = "idle";
inline constexpr std::string_view kPetWorking = "working";
inline constexpr std::string_view kPetAttention = "attention";
inline constexpr std::string_view kPetError = "error";

// Bubble texts longer than this many characters are cut, and "..." follows.
inline constexpr size_t kPetBubbleSummaryChars = 42;

struct DesktopPetBubble {
  std::string ID;  // the message shown
  std::string Title;
  std::string Content;  // desktopPetBubbleSummary of Detail
  std::string Detail;   // the whole trimmed text
  std::string Status;   // the overview's status at the time
  bool Closable = true;
};

constexpr auto JsonFields(std::type_identity<DesktopPetBubble>) {
  using base::JsonField;
  using B = DesktopPetBubble;
  return std::tuple{JsonField("id", &B::ID),          JsonField("title", &B::Title),
                    JsonField("content", &B::Content), JsonField("detail", &B::Detail),
                    JsonField("status", &B::Status),   JsonField("closable", &B::Closable)};
}

// What the pet should say: a status with its headline and one explanatory sentence.
struct DesktopPetState {
  std::string Status;
  std::string Headline;
  std::string Summary;
};

struct DesktopPetOverview {
  bool AssistantGenerated = false;
  std::string AssistantAgentID;
  std::string AssistantName;
  std::string AssistantTitle;
  std::string AssistantAppearance;
  std::string ConversationID;
  std::string Status;
  std::string Headline;
  std::string Summary;
  int64_t UnreadCount = 0;
  std::string OpenURL;
  std::vector<DesktopPetBubble> Bubbles;  // null when empty, else exactly one

  void SetState(DesktopPetState state) {
    Status = std::move(state.Status);
    Headline = std::move(state.Headline);
    Summary = std::move(state.Summary);
  }
};

constexpr auto JsonFields(std::type_identity<DesktopPetOverview>) {
  using base::JsonField;
  using O = DesktopPetOverview;
  return std::tuple{JsonField("assistantGenerated", &O::AssistantGenerated),
                    JsonField("assistantAgentId", &O::AssistantAgentID),
                    JsonField("assistantName", &O::AssistantName),
                    JsonField("assistantTitle", &O::AssistantTitle),
                    JsonField("assistantAppearance", &O::AssistantAppearance),
                    JsonField("conversationId", &O::ConversationID),
                    JsonField("status", &O::Status),
                    JsonField("headline", &O::Headline),
                    JsonField("summary", &O::Summary),
                    JsonField("unreadCount", &O::UnreadCount),
                    JsonField("openURL", &O::OpenURL),
                    JsonField("bubbles", &O::Bubbles, base::Omit::kNullWhenEmpty)};
}

// The rows of the status table that do not depend on the store.
DesktopPetState desktopPetNotGeneratedState();
DesktopPetState desktopPetNoOfficeState();
DesktopPetState desktopPetIdleState();
DesktopPetState desktopPetRefreshFailedState();

// The overview for a client that reached the main program at base_address ("http://host:port").
base::Result<DesktopPetOverview> desktopPetOverview(const base::Context& ctx, store::SettingsReader& settings,
                                                    store::ConversationStore& conversations,
                                                    store::RunStore& runs, std::string_view base_address);

// The office and the assistant in it: the first company conversation (most recently updated first)
// with a participant whose ID or type is the profile's non-empty agent ID, or whose title is
// exactly "董事长助理". Nothing when none is, or the conversations cannot be listed.
struct DesktopPetOffice {
  domain::Conversation Conversation;
  domain::ConversationAgent Assistant;
};
std::optional<DesktopPetOffice> findDesktopPetAssistantConversation(const base::Context& ctx,
                                                                    store::ConversationStore& store,
                                                                    const domain::AssistantProfile& profile);

// The participant's trimmed appearance when not blank, else the profile's, either one kept only when
// it is an executive-assistant appearance ("assistant-01" otherwise).
std::string desktopPetOfficeAppearance(const domain::ConversationAgent& participant,
                                       const domain::AssistantProfile& profile);

// The newest unfinished run of the participant decides: waiting for a permission is "attention",
// any other unfinished status "working". Nothing when it has none (or the store fails).
std::optional<DesktopPetState> desktopPetRunStatus(const base::Context& ctx, store::RunStore& store,
                                                   std::string_view conversation_id, std::string_view participant_id,
                                                   std::string_view name);

// The participant's newest assistant message whose text blocks, joined and trimmed, are not empty,
// as the one bubble; empty when there is none (or the store fails).
std::vector<DesktopPetBubble> desktopPetMessageBubbles(const base::Context& ctx, store::ConversationStore& store,
                                                       std::string_view conversation_id,
                                                       std::string_view participant_id, std::string_view name,
                                                       std::string_view status);

// The text's white-space runs as single spaces, cut to kPetBubbleSummaryChars characters and "..."
// when longer.
std::string desktopPetBubbleSummary(std::string_view text);

}  // namespace velmar::api::desktoppet
