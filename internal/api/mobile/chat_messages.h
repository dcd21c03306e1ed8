// The messages of the phone's chats, taken from a conversation's stored messages and, for a team's
// group chat, from the event log where the gateway notes each agent's post to the group.
//
// A member chat shows the chairman's messages to that participant and its answers, as text (a
// message without text, such as a tool call, is left out); the secretary's chat shows every user
// and assistant message of the company conversation, text or not. Both are ordered by creation
// time, then ID, and cut to the last kMobileChatMessageLimit.
// Thread-safety: pure functions.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/event.h"
#include "internal/domain/message.h"

namespace velmar::api::mobile {

inline constexpr size_t kMobileChatMessageLimit = 100;

struct MobileCompanyMessage {
  std::string ID;
  std::string Role;
  std::string Content;
  std::string SenderName;  // an agent's group post only
  base::Time CreatedAt;
};

constexpr auto JsonFields(std::type_identity<MobileCompanyMessage>) {
  using base::JsonField;
  using M = MobileCompanyMessage;
  return std::tuple{JsonField("id", &M::ID), JsonField("role", &M::Role), JsonField("content", &M::Content),
                    JsonField("senderName", &M::SenderName, base::Omit::kEmpty),
                    JsonField("createdAt", &M::CreatedAt)};
}

struct MobileSecretaryMessage {
  std::string ID;
  std::string Role;
  std::string Content;
  base::Time CreatedAt;
};

constexpr auto JsonFields(std::type_identity<MobileSecretaryMessage>) {
  using base::JsonField;
  using M = MobileSecretaryMessage;
  return std::tuple{JsonField("id", &M::ID), JsonField("role", &M::Role), JsonField("content", &M::Content),
                    JsonField("createdAt", &M::CreatedAt)};
}

// The texts of the message's text blocks, joined as they are.
std::string mobileMessageText(const domain::Message& message);

// The user and assistant messages whose agent ID is exactly target ("group" for the group's own),
// with their text trimmed, those without text left out; sorted and cut.
std::vector<MobileCompanyMessage> mobileCompanyMessages(const std::vector<domain::Message>& messages,
                                                        std::string_view target);

// The agents' posts to their team group among the events of each run (one list per run): an
// "agent.message_delivered" event of scope "group" with a sender other than the chairman and
// content, under its group message ID (else its own ID), each ID once, first event kept.
std::vector<MobileCompanyMessage> mobileGroupEventMessages(
    const std::vector<std::vector<domain::Event>>& runs_events);

// Every user and assistant message, its text as it is (possibly empty); sorted and cut.
std::vector<MobileSecretaryMessage> mobileSecretaryMessages(const std::vector<domain::Message>& messages);

// Sorted stably by creation time, then ID, and cut to the last kMobileChatMessageLimit.
template <class M>
void keepLatestMobileMessages(std::vector<M>& messages) {
  std::ranges::stable_sort(messages, [](const M& a, const M& b) {
    if (a.CreatedAt < b.CreatedAt) return true;
    if (b.CreatedAt < a.CreatedAt) return false;
    return a.ID < b.ID;
  });
  if (messages.size() > kMobileChatMessageLimit) {
    messages.erase(messages.begin(), messages.end() - static_cast<std::ptrdiff_t>(kMobileChatMessageLimit));
  }
}

}  // namespace velmar::api::mobile
