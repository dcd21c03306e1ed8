// The schema of the state database: the statements that set the connection's journal mode and
// synchronous level and create every table and index, in the order they are run at every opening
// (RunSchemaStatements: the pragmas always, a CREATE only when its table or index is missing).
// All are idempotent (CREATE ... IF NOT EXISTS), so running them on an existing database changes
// nothing. Tables are never altered; every column but `sequence` is NOT NULL and there are no
// foreign keys (deletions cascade statement by statement in the deleting operation).
#pragma once

#include <span>
#include <string_view>

namespace velmar::store {

// The 67 statements in order: 2 pragmas, 23 tables, 42 indexes. The last ten serve the reads
// that must not grow with history or with the company: a conversation's newest turns, the turns that
// have not finished (a partial index), a turn's runs (an index on the turn ID inside a run's JSON),
// for the start-up recovery the runs that have not finished (a partial index) and the state of every
// finished run and of every turn (indexes on their JSON, so that comparing the two reads no JSON),
// a run's own messages, the active employee of a participant (an index on the participant ID
// inside an employee's JSON), and the board tasks whose hand-over has started and that are still
// open (a partial index on the dispatch state inside a task's JSON), which decide whether an
// assignee is busy, and a team's board in the board's order (an index on its order's expressions),
// so that the first tasks of a large board are read without sorting all of it.
// An index added later reaches an existing state.db at its next opening, where it is missing.
std::span<const std::string_view> SchemaStatements();

// SQL text shared by an index and the queries that use it: SQLite uses a partial index only for a
// query that repeats its WHERE term, and an index on an expression only for the same expression.
//
// A turn whose status is not final.
#define VELMAR_SQL_TURN_UNFINISHED "status NOT IN ('completed', 'cancelled', 'failed')"
// A run whose status is not final: every other value, one not known here included.
#define VELMAR_SQL_RUN_UNFINISHED "status NOT IN ('completed', 'cancelled', 'failed')"
// A run whose status is final.
#define VELMAR_SQL_RUN_FINISHED "status IN ('completed', 'cancelled', 'failed')"
// The turn ID of a run row whose JSON column is `json`: its "turnId" when that is text; NULL when
// the JSON is not valid or holds no text there (such a row does not decode as a run).
#define VELMAR_SQL_RUN_TURN_ID_OF(json)                                        \
  "(CASE WHEN json_valid(" json ") THEN CASE json_type(" json ", '$.turnId') " \
  "WHEN 'text' THEN json_extract(" json ", '$.turnId') END END)"
#define VELMAR_SQL_RUN_TURN_ID VELMAR_SQL_RUN_TURN_ID_OF("value_json")
// The state that a turn shares with its run, from a run or turn row whose JSON column is `json`:
// status, start, finish and error as the text of one JSON array; NULL when the JSON is not valid.
// The participant ID of an employee row as the record decodes it: its "participantId" when that is
// text, "" when it is absent; NULL when the JSON is not valid or holds something else there.
#define VELMAR_SQL_EMPLOYEE_PARTICIPANT_ID                                              \
  "(CASE WHEN json_valid(value_json) THEN CASE COALESCE(json_type(value_json, '$.participantId'), '') " \
  "WHEN 'text' THEN json_extract(value_json, '$.participantId') WHEN '' THEN '' END END)"
// An open board task ("unclaimed" or "in_progress") whose hand-over has started; false for a row
// whose JSON is not valid, so that writing such a row never fails on the index.
#define VELMAR_SQL_TEAM_TASK_HANDED_OUT                                                      \
  "(status IN ('unclaimed', 'in_progress') AND (CASE WHEN json_valid(value_json) THEN "        \
  "json_extract(value_json, '$.dispatchStatus') END) = 'started')"
// The board's order over team_tasks columns named with the prefix `t` ("" or "team_tasks."):
// blocked tasks first; then urgent, high and normal, with every other priority (low, empty,
// unknown) together after them; then the latest change first, then by ID.
#define VELMAR_SQL_TEAM_TASK_BOARD_ORDER_OF(t)                                                       \
  "(CASE WHEN " t "status = 'blocked' THEN 0 ELSE 1 END), (CASE " t "priority WHEN 'urgent' THEN 0 " \
  "WHEN 'high' THEN 1 WHEN 'normal' THEN 2 ELSE 3 END), " t "updated_at DESC, " t "id"
#define VELMAR_SQL_RUN_STATE_OF(json) \
  "(CASE WHEN json_valid(" json ") THEN json_extract(" json ", '$.status', '$.startedAt', '$.finishedAt', '$.error') END)"

}  // namespace velmar::store
