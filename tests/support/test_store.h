// OpenTestStore: the state store a test works on, opened the way start-up opens it (schema,
// settings file, employee migration) but with the settings' keys kept in memory, so that no test
// reaches the machine's keyring or leaves a credentials file behind.
//
// Errors: a store that cannot be opened fails the calling test with the path and the reason, and
// null comes back; callers ASSERT on it before use.
// Thread-safety: the store is the real one; see internal/store/sqlite_store.h.
#pragma once

#include <memory>
#include <string>

#include "internal/store/sqlite_store.h"
#include "tests/support/temp_dir.h"

namespace velmar::testsupport {

// The database at state_db with the settings file at config_path (empty: no settings file).
std::unique_ptr<store::SQLiteStore> OpenTestStore(const std::string& state_db,
                                                  const std::string& config_path);

// "state.db" with the settings file "config.yaml", both in dir.
std::unique_ptr<store::SQLiteStore> OpenTestStore(const TempDir& dir);

}  // namespace velmar::testsupport
