#include "internal/store/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <string>
#include <vector>

#include "internal/store/store_test_util.h"

namespace velmar::store {
namespace {

using testing::TempDir;

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = Connection::Open(dir_.File("db.sqlite"));
    ASSERT_TRUE(conn) << conn.error().Text();
    conn_ = std::move(*conn);
    ASSERT_TRUE(conn_.Exec("CREATE TABLE t (id TEXT PRIMARY KEY NOT NULL, n INTEGER, d REAL, s TEXT)"));
  }

  int64_t Count() {
    int64_t n = -1;
    EXPECT_TRUE(conn_.Query("SELECT count(*) FROM t", {}, [&](const Row& row) {
      n = row.Int64(0);
      return base::Ok();
    }));
    return n;
  }

  TempDir dir_;
  Connection conn_;
};

TEST_F(ConnectionTest, BoundValuesReadBackUnchanged) {
  const std::string text_with_nul("a\0b 中文", 10);
  ASSERT_TRUE(conn_.Exec("INSERT INTO t VALUES (?, ?, ?, ?)",
                         {"max", std::numeric_limits<int64_t>::max(), 0.1, text_with_nul}));
  ASSERT_TRUE(conn_.Exec("INSERT INTO t VALUES (?, ?, ?, ?)",
                         {"min", std::numeric_limits<int64_t>::min(), -2.5, ""}));
  ASSERT_TRUE(conn_.Exec("INSERT INTO t VALUES (?, ?, ?, ?)", {"null", nullptr, Value(), nullptr}));

  struct Got {
    std::string id;
    bool n_null;
    int64_t n;
    double d;
    std::string s;
    bool s_null;
  };
  std::vector<Got> got;
  ASSERT_TRUE(conn_.Query("SELECT id, n, d, s FROM t ORDER BY rowid", {}, [&](const Row& row) {
    EXPECT_EQ(row.ColumnCount(), 4);
    got.push_back({row.Text(0), row.IsNull(1), row.Int64(1), row.Double(2), row.Text(3), row.IsNull(3)});
    return base::Ok();
  }));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].n, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(got[0].d, 0.1);
  EXPECT_EQ(got[0].s, text_with_nul);
  EXPECT_EQ(got[1].n, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(got[1].s, "");
  EXPECT_FALSE(got[1].s_null);
  EXPECT_TRUE(got[2].n_null);
  EXPECT_TRUE(got[2].s_null);
  EXPECT_EQ(got[2].s, "");  // NULL reads as empty text
}

TEST_F(ConnectionTest, ExecCountsAffectedRows) {
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(conn_.Exec("INSERT INTO t (id, n) VALUES (?, 1)", {id}));
  auto updated = conn_.Exec("UPDATE t SET n = 2 WHERE id <> ?", {"a"});
  ASSERT_TRUE(updated);
  EXPECT_EQ(*updated, 2);
  auto deleted = conn_.Exec("DELETE FROM t WHERE id = ?", {"missing"});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 0);
  // A trailing semicolon or comment is not a second statement.
  EXPECT_TRUE(conn_.Exec("DELETE FROM t WHERE id = 'a'; -- the first one"));
}

TEST_F(ConnectionTest, ErrorsCarrySQLiteTextAndExtendedCode) {
  ASSERT_TRUE(conn_.Exec("INSERT INTO t (id) VALUES ('x')"));

  struct Case {
    std::string sql;
    std::vector<Value> args;
    std::string text;
    int code;  // 0: no SQLite code expected
  } cases[] = {
      {"INSERT INTO t (id) VALUES (?)",
       {"x"},
       "UNIQUE constraint failed: t.id",
       SQLITE_CONSTRAINT_PRIMARYKEY},
      {"INSERT INTO t (id) VALUES (NULL)", {}, "NOT NULL constraint failed: t.id", SQLITE_CONSTRAINT_NOTNULL},
      {"INSERT INTO nowhere VALUES (1)", {}, "no such table: nowhere", SQLITE_ERROR},
      {"SELEC 1", {}, "near \"SELEC\": syntax error", SQLITE_ERROR},
      {"INSERT INTO t (id) VALUES (?)", {}, "sql: expected 1 arguments, got 0", 0},
      {"SELECT 1; SELECT 2", {}, "sql: more than one statement in one call", 0},
  };
  for (const auto& c : cases) {
    auto result = conn_.Exec(c.sql, c.args);
    ASSERT_FALSE(result) << c.sql;
    EXPECT_EQ(result.error().Text(), c.text) << c.sql;
    const auto* code = base::As<SQLiteErrorCode>(result.error());
    if (c.code == 0) {
      EXPECT_EQ(code, nullptr) << c.sql;
    } else {
      ASSERT_NE(code, nullptr) << c.sql;
      EXPECT_EQ(code->extended, c.code) << c.sql;
    }
  }
  EXPECT_EQ(Count(), 1);
}

// A query that stops before its last row must not keep a read open: COMMIT would then fail with
// "cannot commit transaction - SQL statements in progress".
TEST_F(ConnectionTest, CommitSucceedsAfterQueriesThatStoppedEarly) {
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(conn_.Exec("INSERT INTO t (id) VALUES (?)", {id}));
  auto tx = Transaction::Begin(conn_);
  ASSERT_TRUE(tx) << tx.error().Text();

  auto stopped = tx->Query("SELECT id FROM t ORDER BY id", {},
                           [](const Row&) { return base::Status(base::Fail("stop")); });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Text(), "stop");
  // A statement that returns a row but is run with Exec.
  ASSERT_TRUE(tx->Exec("PRAGMA journal_mode"));
  ASSERT_TRUE(tx->Exec("INSERT INTO t (id) VALUES ('d')"));

  auto committed = tx->Commit();
  EXPECT_TRUE(committed) << committed.error().Text();
  EXPECT_EQ(Count(), 4);
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = Transaction::Begin(conn_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (id) VALUES ('dropped')"));
  }  // destroyed without Commit
  EXPECT_EQ(Count(), 0);

  {
    auto tx = Transaction::Begin(conn_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t (id) VALUES ('kept')"));
    ASSERT_TRUE(tx->Commit());
    auto again = tx->Commit();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().Text(), "sql: transaction has already been committed or rolled back");
    EXPECT_TRUE(tx->Rollback());  // a finished transaction: nothing to undo
  }
  EXPECT_EQ(Count(), 1);

  // The connection is usable for a new transaction after each of them.
  auto tx = Transaction::Begin(conn_);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Rollback());
}

// Statements are cached by their SQL; the same SQL run again inside its own row callback must get
// a statement of its own rather than reset the one being read.
TEST_F(ConnectionTest, SameStatementNestedInsideItsRowCallback) {
  for (const char* id : {"a", "b"}) ASSERT_TRUE(conn_.Exec("INSERT INTO t (id) VALUES (?)", {id}));
  const char* sql = "SELECT id FROM t ORDER BY id";
  std::vector<std::string> pairs;
  ASSERT_TRUE(conn_.Query(sql, {}, [&](const Row& outer) {
    const std::string o = outer.Text(0);
    return conn_.Query(sql, {}, [&](const Row& inner) {
      pairs.push_back(o + inner.Text(0));
      return base::Ok();
    });
  }));
  EXPECT_EQ(pairs, (std::vector<std::string>{"aa", "ab", "ba", "bb"}));
}

TEST_F(ConnectionTest, TraceHookSeesEachStatementAsItRuns) {
  std::vector<std::string> seen;
  conn_.SetTraceHook([&](std::string_view sql) { seen.emplace_back(sql); });
  ASSERT_TRUE(conn_.Exec("INSERT INTO t (id) VALUES (?)", {"a"}));
  ASSERT_TRUE(conn_.Exec("INSERT INTO t (id) VALUES (?)", {"b"}));
  conn_.SetTraceHook(nullptr);
  ASSERT_TRUE(conn_.Exec("DELETE FROM t"));
  EXPECT_EQ(seen, (std::vector<std::string>(2, "INSERT INTO t (id) VALUES (?)")));
}

TEST_F(ConnectionTest, RowWriteHookSeesInsertedAndUpdatedRowsNotDeletedOnes) {
  ASSERT_TRUE(conn_.Exec("CREATE TABLE u (id TEXT PRIMARY KEY NOT NULL)"));
  std::vector<std::string> seen;
  conn_.SetRowWriteHook([&](std::string_view table) { seen.emplace_back(table); });
  ASSERT_TRUE(conn_.Exec("INSERT INTO t (id) VALUES ('a'), ('b')"));
  ASSERT_TRUE(conn_.Exec("UPDATE t SET n = 1 WHERE id = 'a'"));
  ASSERT_TRUE(conn_.Exec("INSERT INTO u (id) VALUES ('x')"));
  ASSERT_TRUE(conn_.Exec("DELETE FROM t WHERE id = 'b'"));
  EXPECT_EQ(Count(), 1);
  conn_.SetRowWriteHook(nullptr);
  ASSERT_TRUE(conn_.Exec("INSERT INTO t (id) VALUES ('c')"));
  EXPECT_EQ(seen, (std::vector<std::string>{"t", "t", "t", "u"}));
}

TEST(ConnectionClosedTest, CallsFailAndCloseIsIdempotent) {
  TempDir dir;
  Connection never_opened;
  EXPECT_TRUE(never_opened.Close());

  auto conn = Connection::Open(dir.File("db.sqlite"));
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Exec("CREATE TABLE t (x)"));
  EXPECT_TRUE(conn->Close());
  EXPECT_TRUE(conn->Close());
  auto result = conn->Exec("SELECT 1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "sql: database is closed");
}

TEST(ConnectionOpenTest, UnopenableFileIsAnError) {
  TempDir dir;
  auto conn = Connection::Open(dir.File("missing-folder/db.sqlite"));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Text(), "unable to open database file");
  const auto* code = base::As<SQLiteErrorCode>(conn.error());
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->extended & 0xff, SQLITE_CANTOPEN);
}

}  // namespace
}  // namespace velmar::store
