// A claimed inbox batch as one delivery: the trigger message that carries every entry's content,
// its notice and its turn source. All entries of a batch travel in one message; the notice and the
// source describe the first (oldest) entry. The batch's claim ID and mode do not change the result.
//
// Thread-safety: pure functions (inboxBatchTrigger makes an ID).
#pragma once

#include <optional>
#include <string_view>

#include "internal/domain/agent_inbox.h"
#include "internal/domain/conversation_notice.h"
#include "internal/domain/message.h"
#include "internal/domain/turn.h"

namespace velmar::gateway {

// A new "msg" message of the conversation and agent, role "user", created at now, without a turn
// ID: each entry's content blocks in batch order, or one text block of its content when it has
// none; with the batch notice.
domain::Message inboxBatchTrigger(std::string_view conversation_id, std::string_view agent_id,
                                  const domain::AgentInboxBatch& batch, base::Time now);

// None for an empty batch; otherwise the first entry's "channel", "source_message_id",
// "sender_id" and "sender_name", a title by channel ("收到群聊消息", "收到员工消息", "收到跨公司消息"
// or "收到新消息") and the summary "收到 N 条新消息，正在处理。" for N entries.
std::optional<domain::ConversationNotice> inboxBatchNotice(const domain::AgentInboxBatch& batch);

// fallback with each field that the first entry's metadata names replaced ("source_kind",
// "channel", "source_message_id" when not empty; "channel_name", "parent_turn_id", "sender_id",
// "sender_name", "sender_appearance", "reply_target_id" always); fallback itself for an empty batch.
domain::ConversationTurnSource inboxBatchTurnSource(const domain::AgentInboxBatch& batch,
                                                    const domain::ConversationTurnSource& fallback);

}  // namespace velmar::gateway
