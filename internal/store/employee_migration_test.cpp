#include <gtest/gtest.h>

#include <string>

#include "internal/store/sqlite_store.h"
#include "internal/store/store_test_util.h"

namespace velmar::store {
namespace {

using testing::OpenStore;
using testing::RunSqliteCli;
using testing::TempDir;

constexpr const char* kEmployeeRow =
    "e1|{\"id\":\"e1\",\"agentType\":\"developer\"}|active|employee|1|conv-1|2025-03-01T00:00:00.000000000Z|"
    "2025-03-01T00:00:00.000000000Z\n";

class EmployeeMigrationTest : public ::testing::Test {
 protected:
  // A database with the schema and one employee row, at the given user_version.
  void SetUp() override {
    db_ = dir_.File("state.db");
    auto store = OpenStore(db_);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->Close());
    RunSqliteCli(
        db_,
        "INSERT INTO employees VALUES ('e1', '{\"id\":\"e1\",\"agentType\":\"developer\"}', 'active', "
        "'employee', '1', 'conv-1', '2025-03-01T00:00:00.000000000Z', '2025-03-01T00:00:00.000000000Z');");
  }

  TempDir dir_;
  std::string db_;
};

TEST_F(EmployeeMigrationTest, EmployeesBelowTheVersionStopTheOpeningAndStayUntouched) {
  RunSqliteCli(db_, "PRAGMA user_version = 0;");
  auto store = NewSQLiteStoreWithConfig(db_, "");
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().Text(), "迁移员工独立运行配置失败: 尚不支持迁移已有员工");

  EXPECT_EQ(RunSqliteCli(db_, "PRAGMA user_version;"), "0\n");
  EXPECT_EQ(RunSqliteCli(db_, "SELECT * FROM employees;"), kEmployeeRow);
  // The failed opening closed its connection: the file is not left locked.
  EXPECT_EQ(RunSqliteCli(db_, "BEGIN IMMEDIATE; COMMIT; SELECT 'free';"), "free\n");
}

TEST_F(EmployeeMigrationTest, DatabaseAtTheVersionOpensWithoutReadingEmployees) {
  auto store = NewSQLiteStoreWithConfig(db_, "");
  ASSERT_TRUE(store) << store.error().Text();
  ASSERT_TRUE((*store)->Close());
  EXPECT_EQ(RunSqliteCli(db_, "PRAGMA user_version;"), "3\n");
  EXPECT_EQ(RunSqliteCli(db_, "SELECT * FROM employees;"), kEmployeeRow);
}

TEST(EmployeeMigrationEmptyTest, OldDatabaseWithoutEmployeesMovesToTheVersion) {
  TempDir dir;
  const std::string db = dir.File("state.db");
  RunSqliteCli(
      db,
      "CREATE TABLE employees (id TEXT NOT NULL PRIMARY KEY, value_json TEXT NOT NULL, "
      "status TEXT NOT NULL, role TEXT NOT NULL, team_id TEXT NOT NULL, conversation_id TEXT NOT NULL, "
      "updated_at TEXT NOT NULL, created_at TEXT NOT NULL); PRAGMA user_version = 2;");
  auto store = OpenStore(db);
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->Close());
  EXPECT_EQ(RunSqliteCli(db, "PRAGMA user_version;"), "3\n");
}

}  // namespace
}  // namespace velmar::store
