// The conversations that the start-up recovery has to visit, found in one query, so that a large
// state at rest costs the recovery nothing per conversation.
#include <string>
#include <vector>

#include "internal/store/schema.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// Three ways a conversation can hold work a previous process left: a run that has not finished, a
// turn that is busy (with or without a run), and a finished run whose turn says otherwise. The last
// compares the state texts that both indexes keep, so that no row's JSON is read here: an instant
// written at two offsets reads as different, which only makes the recovery look at a conversation
// where it then finds nothing to do, and a turn whose JSON cannot be read is listed likewise. Rows
// of a conversation that no longer exists are left out: the recovery visits existing ones only.
constexpr std::string_view kConversationsToRecover =
    "SELECT id FROM conversations WHERE id IN ("
    "SELECT conversation_id FROM runs INDEXED BY idx_runs_unfinished WHERE " VELMAR_SQL_RUN_UNFINISHED
    " UNION "
    "SELECT conversation_id FROM conversation_turns INDEXED BY idx_conversation_turns_unfinished "
    "WHERE " VELMAR_SQL_TURN_UNFINISHED " AND status IN ('running', 'waiting_permission', 'cancelling')"
    " UNION "
    "SELECT r.conversation_id FROM runs r INDEXED BY idx_runs_finished_state "
    "JOIN conversation_turns t INDEXED BY idx_conversation_turns_state "
    "ON t.id = " VELMAR_SQL_RUN_TURN_ID_OF("r.value_json") " WHERE r." VELMAR_SQL_RUN_FINISHED
    " AND " VELMAR_SQL_RUN_STATE_OF("t.value_json") " IS NOT " VELMAR_SQL_RUN_STATE_OF("r.value_json")
    ") ORDER BY updated_at DESC, id ASC";

}  // namespace

base::Result<std::vector<domain::ID>> SQLiteStore::ListConversationsToRecover(const base::Context& ctx) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) -> base::Result<std::vector<domain::ID>> {
    std::vector<domain::ID> ids;
    VELMAR_TRY(conn.Query(kConversationsToRecover, {}, [&ids](const Row& row) {
      ids.push_back(row.Text(0));
      return base::Ok();
    }));
    return ids;
  });
}

}  // namespace velmar::store
