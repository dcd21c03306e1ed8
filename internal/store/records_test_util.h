// Test helpers for the work-record families (permissions, notices, todos, reminders, team tasks,
// recordings, social records): a fixture with a fresh store in a temporary folder, and times.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/time.h"
#include "internal/store/sqlite_store.h"
#include "internal/store/store_test_util.h"

namespace velmar::store::testing {

// 2025-03-01T00:00:00Z plus the given seconds and nanoseconds, at offset +08:00, as callers in
// China make times (the columns must hold UTC whatever the offset).
inline base::Time Moment(int64_t seconds, int32_t nanos = 0) {
  return base::Time::FromUnix(1740787200 + seconds, nanos, 8 * 3600);
}

// A context that has already ended.
inline base::Context CancelledContext() {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  return ctx;
}

class RecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = OpenStore(db_path_);
    ASSERT_NE(store_, nullptr);
  }

  // What the sqlite3 program reads from the file: rows one a line, columns joined by "|".
  std::string Sql(const std::string& sql) { return RunSqliteCli(db_path_, sql); }

  // Runs one statement over the store's own connection (to plant rows a caller could not write).
  void Exec(std::string_view sql) {
    auto r = store_->WithConnection(ctx_, [&](Connection& conn) { return conn.Exec(sql); });
    ASSERT_TRUE(r) << r.error().Text();
  }

  TempDir dir_;
  std::string db_path_ = dir_.File("state.db");
  base::Context ctx_ = base::Context::Background();
  std::unique_ptr<SQLiteStore> store_;
};

// The IDs of records, in order: what most list tests compare.
template <class R>
std::vector<std::string> IDsOf(const std::vector<R>& records) {
  std::vector<std::string> ids;
  for (const R& r : records) ids.push_back(r.ID);
  return ids;
}

}  // namespace velmar::store::testing
