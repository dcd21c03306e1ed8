// The records that a message from one agent to others is made of: the mailbox message stored once
// for all its recipients, and the turn source that each recipient's hint carries.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "internal/base/time.h"
#include "internal/domain/mailbox.h"
#include "internal/domain/turn.h"
#include "internal/gateway/message_metadata.h"
#include "internal/gateway/sender_info.h"

namespace velmar::gateway {

// The mailbox message id (also its source message) of the conversation in scope: sender kind
// "agent" with the sender's agent and employee IDs and display name, one text block holding
// content, created at now.
domain::MailboxMessage agentMailboxMessage(std::string_view id, std::string_view conversation_id,
                                           std::string_view scope, const MessageSenderInfo& sender,
                                           std::string_view content, const MessageMetadata& metadata,
                                           const base::Time& now);

// Kind "agent" in channel, from the sender (agent ID and display name), triggered by message_id
// and answering the sender's turn parent_turn_id; no channel name or appearance.
domain::ConversationTurnSource agentTurnSource(std::string_view channel, std::string_view message_id,
                                               std::string_view parent_turn_id, const MessageSenderInfo& sender);

}  // namespace velmar::gateway
