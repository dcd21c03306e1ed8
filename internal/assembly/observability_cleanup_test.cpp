// The drain of the clean-up outbox over a real state store and a real diagnostics database: the
// oldest 100 rows per pass, in order, each purged and then acknowledged; a failing row holds back
// the rows behind it, and with observability off every row waits.
#include "internal/assembly/observability_cleanup.h"

#include <gtest/gtest.h>

#include "internal/assembly/observability_scopes.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::assembly {
namespace {

class ObservabilityCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::shared_ptr<store::SQLiteStore>(testsupport::OpenTestStore(StateDB(), ""));
    ASSERT_NE(store_, nullptr);
  }

  std::string StateDB() const { return dir_.File("state.db"); }
  std::string ObsDB() const { return dir_.File("observability.db"); }

  std::string Sql(const std::string& path, const std::string& sql) {
    std::string out = testsupport::RunSqliteCli(path, sql);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // count outbox rows for the conversations c0.. in age order; one with an empty scope at
  // empty_at (-1: none).
  void Queue(int count, int empty_at = -1) {
    std::string sql = "BEGIN;";
    for (int i = 0; i < count; ++i) {
      char at[64];
      std::snprintf(at, sizeof at, "2026-01-01T10:%02d:%02dZ", i / 60, i % 60);
      const std::string conversation = i == empty_at ? "" : "c" + std::to_string(i);
      sql += "INSERT INTO observability_cleanup_outbox (id, run_id, turn_id, conversation_id, created_at) VALUES "
             "('row-" + std::to_string(1000 + i) + "', '', '', '" + conversation + "', '" + at + "');";
    }
    ASSERT_EQ(Sql(StateDB(), sql + "COMMIT;"), "");
  }
  std::string Outbox() { return Sql(StateDB(), "SELECT COUNT(*) FROM observability_cleanup_outbox;"); }

  std::unique_ptr<observability::RecordingService> Recorder(bool enabled) {
    observability::NewServiceResult made = observability::NewService({.Path = ObsDB(), .Enabled = enabled});
    made.Service->SetScopeChecker(ObservabilityScopeChecker(store_));
    return std::move(made.Service);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<store::SQLiteStore> store_;
};

TEST_F(ObservabilityCleanupTest, EachPassTakesTheOldestHundredAndPurgesTheirTraces) {
  auto recorder = Recorder(true);
  // A trace of the deleted conversation c3 that no scope check would still let in: written
  // straight into the database, as an earlier process would have left it.
  ASSERT_TRUE(recorder->Flush(base::Context::Background()));
  ASSERT_EQ(Sql(ObsDB(), "INSERT INTO obs_traces (trace_id, start_ns, status, purpose, kind, model, agent_id, "
                         "run_id, turn_id, conversation_id, value_json) VALUES ('t3', 1, 'succeeded', 'chat', "
                         "'run', '', '', 'r3', '', 'c3', '{}'), ('t-kept', 1, 'succeeded', 'chat', 'run', '', '', "
                         "'r9', '', 'c-kept', '{}');"),
            "");
  Queue(150);
  ASSERT_TRUE(
      DrainObservabilityCleanup(base::Context::Background(), *store_, *recorder, base::SystemClock()));
  EXPECT_EQ(Outbox(), "50");
  EXPECT_EQ(Sql(StateDB(), "SELECT MIN(id) FROM observability_cleanup_outbox;"), "row-1100");
  EXPECT_EQ(Sql(ObsDB(), "SELECT trace_id FROM obs_traces;"), "t-kept");
  ASSERT_TRUE(
      DrainObservabilityCleanup(base::Context::Background(), *store_, *recorder, base::SystemClock()));
  EXPECT_EQ(Outbox(), "0");
}

TEST_F(ObservabilityCleanupTest, AFailingRowHoldsBackTheRowsBehindIt) {
  auto recorder = Recorder(true);
  Queue(5, 2);
  base::Status pass =
      DrainObservabilityCleanup(base::Context::Background(), *store_, *recorder, base::SystemClock());
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error().Text(), "清理范围不能为空");
  EXPECT_EQ(Sql(StateDB(), "SELECT group_concat(id) FROM (SELECT id FROM observability_cleanup_outbox ORDER BY id);"),
            "row-1002,row-1003,row-1004");
}

TEST_F(ObservabilityCleanupTest, WithObservabilityOffTheRowsWaitForAStartWithItOn) {
  Queue(3);
  {
    auto off = Recorder(false);
    ObservabilityCleanupDrain drain(store_, off.get());
    drain.Start();
    drain.Stop();
    EXPECT_FALSE(DrainObservabilityCleanup(base::Context::Background(), *store_, *off, base::SystemClock()));
    EXPECT_EQ(Outbox(), "3");
  }
  auto on = Recorder(true);
  ObservabilityCleanupDrain drain(store_, on.get());
  drain.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Outbox() != "0" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Outbox(), "0");
  drain.Stop();
}

}  // namespace
}  // namespace velmar::assembly
