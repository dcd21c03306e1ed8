#include "internal/store/schema_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "internal/store/schema.h"
#include "internal/store/store_test_util.h"

namespace velmar::store {
namespace {

using testing::TempDir;

// A connection to a fresh database file that records every statement it starts.
class SchemaStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::Open(dir_.File("state.db"));
    ASSERT_TRUE(opened);
    conn_ = std::move(*opened);
    conn_.SetTraceHook([this](std::string_view sql) { ran_.emplace_back(sql); });
  }

  // The tables and indexes the database holds, SQLite's own (sqlite_sequence, autoindexes) left out.
  std::set<std::string> Objects() {
    std::set<std::string> names;
    EXPECT_TRUE(conn_.Query("SELECT type || ' ' || name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'",
                            {}, [&](const Row& row) {
                              names.insert(row.Text(0));
                              return base::Ok();
                            }));
    return names;
  }

  // The statements run since the last call that make or remove something.
  std::vector<std::string> TakeChanges() {
    std::vector<std::string> changes;
    for (const std::string& sql : ran_) {
      if (sql.starts_with("CREATE") || sql.starts_with("DROP")) changes.push_back(sql);
    }
    ran_.clear();
    return changes;
  }

  TempDir dir_;
  Connection conn_;
  std::vector<std::string> ran_;
};

// The state's schema: a new database runs every CREATE; a database it made runs none of them again
// and keeps every table and index; an older one, short of a table and two indexes, runs just the
// three statements that make them.
TEST_F(SchemaStatementsTest, TheStateSchemaRunsOnlyWhatIsMissing) {
  const std::span<const std::string_view> schema = SchemaStatements();
  ASSERT_TRUE(RunSchemaStatements(conn_, schema));
  size_t creates = 0;
  for (std::string_view statement : schema) creates += statement.starts_with("CREATE") ? 1 : 0;
  EXPECT_EQ(TakeChanges().size(), creates);
  const std::set<std::string> full = Objects();
  EXPECT_EQ(full.size(), creates);

  ASSERT_TRUE(RunSchemaStatements(conn_, schema));
  EXPECT_EQ(TakeChanges(), std::vector<std::string>{});
  EXPECT_EQ(Objects(), full);
  // The pragmas still run at every opening: the synchronous level is the connection's own.
  ASSERT_TRUE(conn_.Exec("PRAGMA synchronous = FULL"));
  ASSERT_TRUE(RunSchemaStatements(conn_, schema));
  ASSERT_TRUE(conn_.Query("PRAGMA synchronous", {}, [](const Row& row) {
    EXPECT_EQ(row.Int64(0), 1);  // NORMAL
    return base::Ok();
  }));

  for (const char* sql :
       {"DROP INDEX idx_runs_unfinished", "DROP INDEX idx_reminder_tasks_next", "DROP TABLE events"}) {
    ASSERT_TRUE(conn_.Exec(sql));
  }
  ran_.clear();
  ASSERT_TRUE(RunSchemaStatements(conn_, schema));
  const std::vector<std::string> changes = TakeChanges();
  ASSERT_EQ(changes.size(), 4u);  // the table, then the index on it that went with it, then the two
  EXPECT_TRUE(changes[0].starts_with("CREATE TABLE IF NOT EXISTS events")) << changes[0];
  EXPECT_TRUE(changes[1].starts_with("CREATE INDEX IF NOT EXISTS idx_events_run_created")) << changes[1];
  EXPECT_TRUE(changes[2].starts_with("CREATE INDEX IF NOT EXISTS idx_runs_unfinished")) << changes[2];
  EXPECT_TRUE(changes[3].starts_with("CREATE INDEX IF NOT EXISTS idx_reminder_tasks_next")) << changes[3];
  EXPECT_EQ(Objects(), full);
}

// A DROP ... IF EXISTS runs only while its object is there; a statement of another form (one this
// does not recognise, a CREATE without IF NOT EXISTS) always runs, and its failure is returned.
TEST_F(SchemaStatementsTest, DropsRunWhileTheirObjectIsThereAndOtherStatementsAlways) {
  const std::vector<std::string_view> first = {"CREATE TABLE IF NOT EXISTS t (a TEXT NOT NULL)",
                                               "CREATE INDEX IF NOT EXISTS t_old ON t (a)"};
  ASSERT_TRUE(RunSchemaStatements(conn_, first));
  TakeChanges();
  const std::vector<std::string_view> next = {"CREATE TABLE IF NOT EXISTS t (a TEXT NOT NULL)",
                                              "DROP INDEX IF EXISTS t_old", "DROP TABLE IF EXISTS gone",
                                              "create index if not exists t_a on t (a)"};
  ASSERT_TRUE(RunSchemaStatements(conn_, next));
  EXPECT_EQ(TakeChanges(), std::vector<std::string>{"DROP INDEX IF EXISTS t_old"});
  EXPECT_EQ(Objects(), (std::set<std::string>{"table t", "index t_a"}));
  ASSERT_TRUE(RunSchemaStatements(conn_, next));
  EXPECT_EQ(std::count(ran_.begin(), ran_.end(), "create index if not exists t_a on t (a)"), 1);
  EXPECT_EQ(TakeChanges(), std::vector<std::string>{});

  const std::vector<std::string_view> failing = {"CREATE TABLE t (a TEXT NOT NULL)",
                                                 "CREATE TABLE IF NOT EXISTS never (a TEXT NOT NULL)"};
  auto st = RunSchemaStatements(conn_, failing);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "table t already exists");
  EXPECT_FALSE(Objects().contains("table never"));
}

}  // namespace
}  // namespace velmar::store
