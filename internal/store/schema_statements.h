// Running a database's schema statements at every opening without paying for those that would
// change nothing: a CREATE ... IF NOT EXISTS whose table or index is already there, a DROP ... IF
// EXISTS whose index or table is already gone. What they would find is read once, from
// sqlite_schema, and only the statements that still have work run, in their order; every other
// statement (a PRAGMA) always runs. An opened state made by the same statements runs none of its
// CREATEs; an older one, short of some table or index, runs just the statements that make them.
//
// Thread-safety: as the connection's.
#pragma once

#include <span>
#include <string_view>

#include "internal/base/result.h"
#include "internal/store/sqlite_db.h"

namespace velmar::store {

// Runs statements on conn in order, skipping each CREATE [UNIQUE] TABLE|INDEX IF NOT EXISTS whose
// object exists and each DROP TABLE|INDEX IF EXISTS whose object does not. Stops at the first
// failure.
base::Status RunSchemaStatements(Connection& conn, std::span<const std::string_view> statements);

}  // namespace velmar::store
