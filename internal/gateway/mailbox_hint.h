// The mailbox hint: the short inbox entry that tells an agent a mailbox message waits for it
// ({"delivery_mode":"queued","message_ids":["msg-…"],"type":"mailbox_hint"}); the agent reads the
// message itself with read_messages. The sender's urgency picks the entry's mode.
//
// Thread-safety: pure functions (mailboxHintEntry makes an ID).
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/time.h"
#include "internal/domain/agent_inbox.h"
#include "internal/domain/turn.h"

namespace velmar::gateway {

// "steer" and "silent" keep their mode; every other urgency ("queued", "", "urgent", "Steer", ...)
// is "queued". Compared exactly.
std::string_view inboxModeForUrgency(std::string_view urgency);

// The hint's text: compact JSON with sorted keys.
std::string mailboxHint(std::string_view mode, std::string_view mailbox_message_id);

// A new context-only "inbox" entry of the conversation and agent holding the hint, role "user",
// with the given source and mode, available and created at now, and the metadata that rebuilds
// source for the turn it may start ("source_message_id" the mailbox message, "source_kind",
// "channel", "channel_name", "parent_turn_id", "sender_id", "sender_name", "sender_appearance",
// each present even when empty) with ctx's "traceparent" and "diagnostics_capture".
domain::AgentInboxMessage mailboxHintEntry(const base::Context& ctx, std::string_view conversation_id,
                                           std::string_view agent_id, std::string_view mailbox_message_id,
                                           std::string_view mode, std::string_view inbox_source,
                                           const domain::ConversationTurnSource& source, const base::Time& now);

}  // namespace velmar::gateway
