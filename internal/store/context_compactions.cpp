// Context compactions: the latest summary of an agent's older history in a conversation, one row
// per conversation and agent.
#include <string>

#include "internal/base/json.h"
#include "internal/domain/context_compaction.h"
#include "internal/store/conversations.h"
#include "internal/store/record_queries.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {

base::Result<domain::AgentContextCompaction> SQLiteStore::GetAgentContextCompaction(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecord<domain::AgentContextCompaction>(
        conn, "SELECT value_json FROM agent_context_compactions WHERE conversation_id = ? AND agent_id = ?",
        {conversation_id, agent_id});
  });
}

base::Status SQLiteStore::UpsertAgentContextCompaction(const base::Context& ctx,
                                                       const domain::AgentContextCompaction& compaction) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string value_json = base::ToJsonText(compaction);
  // The conversation check and the write run under one hold of the connection, so a concurrent
  // deletion of the conversation cannot leave the compaction behind.
  return WithConnection(ctx, [&](Connection& conn) -> base::Status {
    VELMAR_TRY(requireSQLiteConversation(conn, compaction.ConversationID));
    VELMAR_TRY(conn.Exec(
        "INSERT INTO agent_context_compactions (conversation_id, agent_id, value_json, compacted_at) "
        "VALUES (?, ?, ?, ?) ON CONFLICT (conversation_id, agent_id) "
        "DO UPDATE SET value_json = excluded.value_json, compacted_at = excluded.compacted_at",
        {compaction.ConversationID, compaction.AgentID, value_json, timeString(compaction.CompactedAt)}));
    return base::Ok();
  });
}

}  // namespace velmar::store
