// The schema of the state database: the statements that set the connection's journal mode and
// synchronous level and create every table and index, in the order they are run at every opening.
// All are idempotent (CREATE ... IF NOT EXISTS), so running them on an existing database changes
// nothing. Tables are never altered; every column but `sequence` is NOT NULL and there are no
// foreign keys (deletions cascade statement by statement in the deleting operation).
#pragma once

#include <span>
#include <string_view>

namespace velmar::store {

// The 57 statements in order: 2 pragmas, 23 tables, 32 indexes.
std::span<const std::string_view> SchemaStatements();

}  // namespace velmar::store
