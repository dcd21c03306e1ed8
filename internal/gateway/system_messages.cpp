/*
 * Tags system-written text and derives message IDs that repeat for the same input. Both public ID
 * functions go through one digest helper and differ only in the prefix they pass, so equal
 * arguments give equal hex digits in either kind. No state is kept between calls.
 */
#include "internal/gateway/system_messages.h"

#include "internal/base/text.h"

namespace velmar::gateway {
namespace {

constexpr std::string_view kBoardMessageIDPrefix = "msg-board-";
constexpr std::string_view kReminderMessageIDPrefix = "msg-reminder-";
// 16 of SHA-256's 32 bytes are kept, which makes 32 hex digits after the prefix.
constexpr size_t kKeyedMessageIDDigestBytes = 16;

domain::ID keyedMessageID(std::string_view prefix, std::string_view conversation_id, std::string_view agent_id,
                          std::string_view key) {
  // The NUL bytes mark where one field ends: without them "conv-1" with agent "1a" and "conv-11"
  // with agent "a" would hash the same bytes.
  std::string input(conversation_id);
  input += '\0';
  input += base::TrimSpace(agent_id);
  input += '\0';
  input += key;
  const std::string digest = base::SHA256(input);
  return std::string(prefix) + base::HexEncode(std::string_view(digest).substr(0, kKeyedMessageIDDigestBytes));
}

}  // namespace

std::string renderSystemMessage(std::string_view text) {
  // Trimming comes first so that a tag behind leading blanks is still recognised and not added
  // twice.
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.starts_with(kSystemMessageTag)) return std::string(trimmed);
  return std::string(kSystemMessageTag) + " " + std::string(trimmed);
}

domain::ID boardNotificationMessageID(std::string_view conversation_id, std::string_view agent_id,
                                      std::string_view notification_key) {
  return keyedMessageID(kBoardMessageIDPrefix, conversation_id, agent_id, notification_key);
}

domain::ID reminderOccurrenceMessageID(std::string_view conversation_id, std::string_view agent_id,
                                       std::string_view occurrence_key) {
  return keyedMessageID(kReminderMessageIDPrefix, conversation_id, agent_id, occurrence_key);
}

}  // namespace velmar::gateway
