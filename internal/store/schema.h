// The schema of the state database: the statements that set the connection's journal mode and
// synchronous level and create every table and index, in the order they are run at every opening.
// All are idempotent (CREATE ... IF NOT EXISTS), so running them on an existing database changes
// nothing. Tables are never altered; every column but `sequence` is NOT NULL and there are no
// foreign keys (deletions cascade statement by statement in the deleting operation).
#pragma once

#include <span>
#include <string_view>

namespace velmar::store {

// The 60 statements in order: 2 pragmas, 23 tables, 35 indexes. The last three serve the reads
// that must not grow with history: a conversation's newest turns, the turns that have not finished
// (a partial index) and a turn's runs (an index on the turn ID inside a run's JSON).
std::span<const std::string_view> SchemaStatements();

// SQL text shared by an index and the queries that use it: SQLite uses a partial index only for a
// query that repeats its WHERE term, and an index on an expression only for the same expression.
//
// A turn whose status is not final.
#define VELMAR_SQL_TURN_UNFINISHED "status NOT IN ('completed', 'cancelled', 'failed')"
// The turn ID of a run row: its JSON's "turnId" when that is text; NULL when the JSON is not valid
// or holds no text there (such a row does not decode as a run).
#define VELMAR_SQL_RUN_TURN_ID                                                                 \
  "(CASE WHEN json_valid(value_json) THEN CASE json_type(value_json, '$.turnId') WHEN 'text' " \
  "THEN json_extract(value_json, '$.turnId') END END)"

}  // namespace velmar::store
