// The messages the system itself writes to agents (due reminders, the task board's notices): the
// "<system message>" tag in front of their text, and the message ID a keyed board notice or
// reminder occurrence derives from its key so that it reaches an agent once.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/domain/id.h"

namespace velmar::gateway {

inline constexpr std::string_view kSystemMessageTag = "<system message>";

// The trimmed text, after "<system message> " unless it already starts with the tag.
std::string renderSystemMessage(std::string_view text);

// "msg-board-" and the first 16 bytes, in lowercase hex, of SHA-256 over the conversation ID, a NUL
// byte, the trimmed agent ID, a NUL byte and the key (the IDs and key otherwise as given).
domain::ID boardNotificationMessageID(std::string_view conversation_id, std::string_view agent_id,
                                      std::string_view notification_key);

// The same digest after "msg-reminder-": the message of one occurrence of a reminder.
domain::ID reminderOccurrenceMessageID(std::string_view conversation_id, std::string_view agent_id,
                                       std::string_view occurrence_key);

}  // namespace velmar::gateway
