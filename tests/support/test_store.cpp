/*
 * Opens a real SQLite store for a test, giving each one a new in-memory credential store; the
 * folder form only picks the two paths.
 */
#include "tests/support/test_store.h"

#include <gtest/gtest.h>

#include "internal/platform/memory_credential_store.h"

namespace velmar::testsupport {

std::unique_ptr<store::SQLiteStore> OpenTestStore(const std::string& state_db,
                                                  const std::string& config_path) {
  auto opened = store::NewSQLiteStoreWithConfig(state_db, config_path,
                                                std::make_shared<platform::MemoryCredentialStore>());
  if (!opened) {
    // ADD_FAILURE records the failure but does not leave the function, so the null return must
    // follow.
    ADD_FAILURE() << "opening the test store " << state_db << ": " << opened.error().Text();
    return nullptr;
  }
  return std::move(*opened);
}

std::unique_ptr<store::SQLiteStore> OpenTestStore(const TempDir& dir) {
  return OpenTestStore(dir.File("state.db"), dir.File("config.yaml"));
}

}  // namespace velmar::testsupport
