// The statements that make memory.db: write-ahead logging, then the ten tables and four indexes,
// each creating only what is missing. There is no schema version and no migration.
// Thread-safety: constant data.
#pragma once

#include <span>
#include <string_view>

namespace velmar::longmemory {

std::span<const std::string_view> memorySchemaStatements();

}  // namespace velmar::longmemory
