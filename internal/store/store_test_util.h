// Test helpers of the store package: opening a store in one line, beside the shared temporary
// folder and sqlite3 helpers of tests/support.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/store/sqlite_store.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"

namespace velmar::store::testing {

using testsupport::RunSqliteCli;
using testsupport::TempDir;

// Opens a store at path with no settings file; a failure fails the calling test (and returns null).
inline std::unique_ptr<SQLiteStore> OpenStore(const std::string& path) {
  auto store = NewSQLiteStoreWithConfig(path, "");
  if (!store) {
    ADD_FAILURE() << "opening " << path << ": " << store.error().Text();
    return nullptr;
  }
  return std::move(*store);
}

}  // namespace velmar::store::testing
