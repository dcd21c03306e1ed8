// The records that a chairman's message becomes besides its own turn: the text an inbox entry
// shows of it, and the entry a busy participant of a group delivery gets instead of a turn.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/domain/agent_inbox.h"
#include "internal/domain/message.h"
#include "internal/domain/turn.h"

namespace velmar::gateway {

// The trimmed summary of the message's notice when it is not blank; otherwise its non-blank text
// blocks (each as written) joined by line feeds, trimmed. Other block types are skipped.
std::string messageDisplayText(const domain::Message& message);

// A context-only "queued" entry under the message's ID, conversation, agent and role, with its
// display text and content blocks, source "social_group_message", available and created at the
// message's creation time (now when that is zero), and the metadata "source_message_id",
// "source_created_at", "channel", "channel_name", "group_name", "sender_id", "sender_name",
// "sender_appearance" and "display_content" from the source and the display text.
domain::AgentInboxMessage groupInboxMessage(std::string_view display_text, const domain::Message& message,
                                            const domain::ConversationTurnSource& source, base::Time now);

}  // namespace velmar::gateway
