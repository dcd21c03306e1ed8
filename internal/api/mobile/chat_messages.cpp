/*
 * Filters stored messages and run events down to the chat entries the phone shows. The member and
 * secretary lists each go from role filter to text to keepLatestMobileMessages, so the limit
 * counts only entries that passed the filter. Group posts take another path, from event payloads,
 * and are returned unsorted for the caller to merge.
 */
#include "internal/api/mobile/chat_messages.h"

#include <set>

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::api::mobile {
namespace {

bool chatRole(std::string_view role) { return role == domain::kRoleUser || role == domain::kRoleAssistant; }

// The payload's value as text: a text value as it is, any other value as its JSON; trimmed.
std::string payloadText(const base::AnyJson& payload, std::string_view key) {
  // The payload must be an object, which the caller checks first. A missing key and a null value
  // both give "", so callers need only one emptiness test.
  auto found = payload.find(key);
  if (found == payload.end() || found->is_null()) return "";
  const std::string text = found->is_string() ? found->get<std::string>() : base::EncodeJson(*found);
  return std::string(base::TrimSpace(text));
}

}  // namespace

std::string mobileMessageText(const domain::Message& message) {
  std::string text;
  for (const domain::ContentBlock& block : message.Content) {
    if (block.Type == domain::kContentText) text += block.Text;
  }
  return text;
}

std::vector<MobileCompanyMessage> mobileCompanyMessages(const std::vector<domain::Message>& messages,
                                                        std::string_view target) {
  std::vector<MobileCompanyMessage> chat;
  for (const domain::Message& message : messages) {
    if (message.AgentID != target || !chatRole(message.Role)) continue;
    // The string copies the trimmed text while the temporary from mobileMessageText still lives;
    // keeping just a view would leave it dangling.
    std::string text(base::TrimSpace(mobileMessageText(message)));
    if (text.empty()) continue;
    chat.push_back(
        {.ID = message.ID, .Role = message.Role, .Content = std::move(text), .CreatedAt = message.CreatedAt});
  }
  keepLatestMobileMessages(chat);
  return chat;
}

std::vector<MobileCompanyMessage> mobileGroupEventMessages(
    const std::vector<std::vector<domain::Event>>& runs_events) {
  std::vector<MobileCompanyMessage> posts;
  // Shared by all runs, so a post logged under two runs is still taken once.
  std::set<std::string, std::less<>> taken;
  for (const std::vector<domain::Event>& events : runs_events) {
    for (const domain::Event& event : events) {
      if (event.Type != domain::kEventAgentMessageDelivered) continue;
      const base::AnyJson& payload = event.Payload.Get();
      if (!payload.is_object() || payloadText(payload, "scope") != "group") continue;
      const std::string from = payloadText(payload, "fromAgentId");
      std::string content = payloadText(payload, "content");
      if (from.empty() || from == domain::kRoleUser || content.empty()) continue;
      std::string id = payloadText(payload, "groupMessageId");
      if (id.empty()) id = event.ID;
      // The ID is claimed only after the other checks, so a skipped event cannot block a later
      // valid one with the same ID. The set gets a copy, as id is moved from just below.
      if (!taken.insert(id).second) continue;
      posts.push_back({.ID = std::move(id),
                       .Role = std::string(domain::kRoleAssistant),
                       .Content = std::move(content),
                       .SenderName = payloadText(payload, "fromAgentName"),
                       .CreatedAt = event.CreatedAt});
    }
  }
  // The caller must add these to the stored messages before sorting and cutting: 100 messages and
  // 5 posts make 105, of which the oldest 5 go.
  return posts;
}

std::vector<MobileSecretaryMessage> mobileSecretaryMessages(const std::vector<domain::Message>& messages) {
  std::vector<MobileSecretaryMessage> chat;
  for (const domain::Message& message : messages) {
    if (!chatRole(message.Role)) continue;
    chat.push_back({.ID = message.ID,
                    .Role = message.Role,
                    .Content = mobileMessageText(message),
                    .CreatedAt = message.CreatedAt});
  }
  keepLatestMobileMessages(chat);
  return chat;
}

}  // namespace velmar::api::mobile
