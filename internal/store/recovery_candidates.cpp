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
// turn that is busy (with or without a run), and a finished run whose turn says otherwise. The
// first two read partial indexes of the rows that are not final. The last compares the state texts
// that both indexes keep, so that no row's JSON is read here, but it visits every finished run: an
// instant written at two offsets reads as different, which only makes the recovery look at a
// conversation where it then finds nothing to do, and a turn whose JSON cannot be read is listed
// likewise. Rows of a conversation that no longer exists are left out: the recovery visits
// existing ones only.
#define VELMAR_SQL_UNFINISHED_WORK                                                                         \
  "SELECT conversation_id FROM runs INDEXED BY idx_runs_unfinished WHERE " VELMAR_SQL_RUN_UNFINISHED       \
  " UNION "                                                                                                \
  "SELECT conversation_id FROM conversation_turns INDEXED BY idx_conversation_turns_unfinished "            \
  "WHERE " VELMAR_SQL_TURN_UNFINISHED " AND status IN ('running', 'waiting_permission', 'cancelling')"
#define VELMAR_SQL_OUT_OF_LINE_WORK                                                               \
  "SELECT r.conversation_id FROM runs r INDEXED BY idx_runs_finished_state "                      \
  "JOIN conversation_turns t INDEXED BY idx_conversation_turns_state "                            \
  "ON t.id = " VELMAR_SQL_RUN_TURN_ID_OF("r.value_json") " WHERE r." VELMAR_SQL_RUN_FINISHED     \
  " AND " VELMAR_SQL_RUN_STATE_OF("t.value_json") " IS NOT " VELMAR_SQL_RUN_STATE_OF("r.value_json")
#define VELMAR_SQL_CONVERSATIONS_IN(candidates) \
  "SELECT id FROM conversations WHERE id IN (" candidates ") ORDER BY updated_at DESC, id ASC"

constexpr std::string_view kUnfinished = VELMAR_SQL_CONVERSATIONS_IN(VELMAR_SQL_UNFINISHED_WORK);
constexpr std::string_view kOutOfLine = VELMAR_SQL_CONVERSATIONS_IN(VELMAR_SQL_OUT_OF_LINE_WORK);
constexpr std::string_view kAll =
    VELMAR_SQL_CONVERSATIONS_IN(VELMAR_SQL_UNFINISHED_WORK " UNION " VELMAR_SQL_OUT_OF_LINE_WORK);

std::string_view queryFor(RecoveryWork work) {
  switch (work) {
    case RecoveryWork::kUnfinished:
      return kUnfinished;
    case RecoveryWork::kOutOfLine:
      return kOutOfLine;
    case RecoveryWork::kAll:
      break;
  }
  return kAll;
}

}  // namespace

base::Result<std::vector<domain::ID>> SQLiteStore::ListConversationsToRecover(const base::Context& ctx,
                                                                              RecoveryWork work) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) -> base::Result<std::vector<domain::ID>> {
    std::vector<domain::ID> ids;
    VELMAR_TRY(conn.Query(queryFor(work), {}, [&ids](const Row& row) {
      ids.push_back(row.Text(0));
      return base::Ok();
    }));
    return ids;
  });
}

}  // namespace velmar::store
