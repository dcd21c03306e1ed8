/*
 * Builds the pet's record by running its helpers in a fixed order, each step narrowing the next.
 * The settings decide first whether an assistant was generated, then the conversations are
 * searched for the office. The conversation ID, participant ID and display name found there feed
 * the run lookup and the bubble lookup. A missing assistant or office returns early with its own
 * state, so the later lookups can count on an office. The status has to be settled before the
 * bubble is built, because the bubble carries a copy of it.
 */
#include "internal/api/desktoppet/overview.h"

#include <initializer_list>

#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/domain/run.h"
#include "internal/resources/appearance.h"
#include "internal/store/conversation_store.h"
#include "internal/store/run_store.h"
#include "internal/store/settings_store.h"

namespace velmar::api::desktoppet {
namespace {

constexpr std::string_view kAssistantTitle = domain::kDefaultAssistantTitle;  // "董事长助理"

// The order of the arguments is their priority, and the winner is returned trimmed: {"  ", " 小林 ",
// "董事长助理"} gives "小林".
std::string firstNonBlank(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    if (std::string_view trimmed = base::TrimSpace(text); !trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

bool isAssistant(const domain::ConversationAgent& participant, std::string_view agent_id) {
  // Without the emptiness check, a profile that has no agent ID would match any participant whose
  // ID or Type is empty too.
  return (!agent_id.empty() && (participant.ID == agent_id || participant.Type == agent_id)) ||
         participant.Title == kAssistantTitle;
}

// Text blocks are joined with nothing between them, so "ab" and "cd" give "abcd", and only the
// ends of the whole are trimmed. A message with no text block gives "", which the bubble search
// takes as nothing to show.
std::string messageText(const domain::Message& message) {
  std::string text;
  for (const domain::ContentBlock& block : message.Content) {
    if (block.Type == domain::kContentText) text += block.Text;
  }
  return std::string(base::TrimSpace(text));
}

}  // namespace

DesktopPetState desktopPetNotGeneratedState() {
  return {std::string(kPetAttention), "请先生成董事长助理", "打开主界面完成董事长助理生成后，我会在桌面提醒你。"};
}

DesktopPetState desktopPetNoOfficeState() {
  return {std::string(kPetAttention), "请先生成董事长助理", "还没有找到董事长办公室会话，请回到主界面检查。"};
}

DesktopPetState desktopPetIdleState() { return {std::string(kPetIdle), "暂无待处理事项", "需要时我会在这里提醒你。"}; }

DesktopPetState desktopPetRefreshFailedState() {
  return {std::string(kPetError), "桌宠状态更新失败", "请打开主界面查看详情。"};
}

std::optional<DesktopPetOffice> findDesktopPetAssistantConversation(const base::Context& ctx,
                                                                    store::ConversationStore& store,
                                                                    const domain::AssistantProfile& profile) {
  auto conversations = store.ListConversations(ctx);
  if (!conversations) return std::nullopt;
  for (domain::Conversation& conversation : *conversations) {
    if (conversation.Kind != domain::kConversationKindCompany) continue;
    for (const domain::ConversationAgent& participant : conversation.Participants) {
      // Braced members are initialised in order, so the conversation is moved before the
      // participant is copied. The reference stays good only while moving Participants leaves its
      // elements in place, as moving a std::vector does.
      if (isAssistant(participant, profile.AgentID)) return DesktopPetOffice{std::move(conversation), participant};
    }
  }
  return std::nullopt;
}

std::string desktopPetOfficeAppearance(const domain::ConversationAgent& participant,
                                       const domain::AssistantProfile& profile) {
  std::string_view chosen = base::TrimSpace(participant.Appearance);
  // Only a blank choice falls back to the profile. A participant's appearance that is filled in
  // but not valid goes on to the check below and does not bring the profile's back.
  if (chosen.empty()) chosen = profile.Appearance;
  return resources::ValidAssistantAppearance(chosen);
}

std::optional<DesktopPetState> desktopPetRunStatus(const base::Context& ctx, store::RunStore& store,
                                                   std::string_view conversation_id, std::string_view participant_id,
                                                   std::string_view name) {
  auto runs = store.ListRunsByConversation(ctx, conversation_id);
  if (!runs) return std::nullopt;
  // Walking backwards makes the last listed run the newest, so this relies on the store listing
  // oldest first. With waiting, working, finished in that order, the finished run is skipped and
  // "working" is reported; the older waiting run is not reached.
  for (auto run = runs->rbegin(); run != runs->rend(); ++run) {
    if (run->AgentID != participant_id || domain::RunStatusFinal(run->Status)) continue;
    if (run->Status == domain::kRunWaitingPermission) {
      return DesktopPetState{std::string(kPetAttention), std::string(name) + "正在等待授权", "请打开主界面处理权限确认。"};
    }
    return DesktopPetState{std::string(kPetWorking), std::string(name) + "正在处理", "我正在整理董事长办公室的最新回复。"};
  }
  return std::nullopt;
}

std::vector<DesktopPetBubble> desktopPetMessageBubbles(const base::Context& ctx, store::ConversationStore& store,
                                                       std::string_view conversation_id,
                                                       std::string_view participant_id, std::string_view name,
                                                       std::string_view status) {
  auto messages = store.ListMessages(ctx, conversation_id);
  if (!messages) return {};
  // As with the runs, the newest message is expected last. One without visible text is passed
  // over, so an older answer can still become the bubble.
  for (auto message = messages->rbegin(); message != messages->rend(); ++message) {
    if (message->Role != domain::kRoleAssistant || message->AgentID != participant_id) continue;
    std::string text = messageText(*message);
    if (text.empty()) continue;
    // Designated members are initialised in declaration order: Content is summarised from text
    // before Detail moves it away. Swapping those two members in the struct would break this.
    return {DesktopPetBubble{.ID = message->ID,
                             .Title = std::string(name),
                             .Content = desktopPetBubbleSummary(text),
                             .Detail = std::move(text),
                             .Status = std::string(status)}};
  }
  return {};
}

// Counts characters rather than bytes, since a Chinese character takes three bytes in UTF-8 and a
// byte limit could cut one in half. The text is walked once, and the length is judged after the
// white space has been collapsed.
std::string desktopPetBubbleSummary(std::string_view text) {
  std::string joined;
  size_t characters = 0;
  bool in_space = false;
  for (size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    size_t length = base::utf8::DecodeRune(text, i, rune);
    const bool space = length > 0 && base::utf8::IsSpace(rune);
    if (length == 0) length = 1;  // a byte of no character counts as one
    if (space) {
      in_space = true;
    } else {
      // A space is written only when a visible character follows, so leading and trailing white
      // space vanish: "  a \n b " becomes "a b", counted as 3.
      if (in_space && !joined.empty()) {
        joined += ' ';
        ++characters;
      }
      in_space = false;
      joined.append(text.substr(i, length));
      ++characters;
    }
    i += length;
  }
  if (characters <= kPetBubbleSummaryChars) return joined;
  // The limit applies to the text without the dots: 42 characters pass unchanged, while 43 become
  // the first 42 plus "...". The prefix length is in bytes, as substr needs.
  return joined.substr(0, base::utf8::CharacterPrefixLength(joined, kPetBubbleSummaryChars)) + "...";
}

base::Result<DesktopPetOverview> desktopPetOverview(const base::Context& ctx, store::SettingsReader& settings,
                                                    store::ConversationStore& conversations,
                                                    store::RunStore& runs, std::string_view base_address) {
  VELMAR_ASSIGN_OR_RETURN(const domain::Settings current, settings.GetSettings(ctx));
  // Refers into current, which therefore has to live until the end of the function.
  const domain::AssistantProfile& profile = current.Company.Assistant;
  // These defaults are the whole identity answered while no assistant is generated; the agent and
  // conversation IDs stay empty then.
  DesktopPetOverview overview{.AssistantName = std::string(kAssistantTitle),
                              .AssistantTitle = std::string(kAssistantTitle),
                              .AssistantAppearance = std::string(domain::kDefaultAssistantAppearance),
                              .OpenURL = std::string(base_address)};
  if (!profile.Generated) {
    overview.SetState(desktopPetNotGeneratedState());
    return overview;
  }
  overview.AssistantGenerated = true;
  const std::optional<DesktopPetOffice> office =
      findDesktopPetAssistantConversation(ctx, conversations, profile);
  // Without an office an empty participant stands in, so the name, title and appearance below fall
  // through to the profile's values.
  const domain::ConversationAgent assistant = office ? office->Assistant : domain::ConversationAgent{};
  overview.AssistantAgentID = assistant.ID;
  overview.AssistantName = firstNonBlank({assistant.Name, profile.Name, kAssistantTitle});
  overview.AssistantTitle = firstNonBlank({assistant.Title, profile.Title, kAssistantTitle});
  overview.AssistantAppearance = desktopPetOfficeAppearance(assistant, profile);
  if (!office) {
    overview.SetState(desktopPetNoOfficeState());
    return overview;
  }
  overview.ConversationID = office->Conversation.ID;
  overview.OpenURL += "?conversation=" + office->Conversation.ID;
  // Idle is the starting point, and an unfinished run replaces all three texts of it.
  overview.SetState(desktopPetIdleState());
  if (std::optional<DesktopPetState> run =
          desktopPetRunStatus(ctx, runs, overview.ConversationID, assistant.ID, overview.AssistantName)) {
    overview.SetState(std::move(*run));
  }
  overview.Bubbles = desktopPetMessageBubbles(ctx, conversations, overview.ConversationID, assistant.ID,
                                              overview.AssistantName, overview.Status);
  return overview;
}

}  // namespace velmar::api::desktoppet
