/*
 * Exercises the clean-up outbox and the scope lookup against a store opened on a database in a
 * temporary directory. The fixture puts rows in with plain SQL or queues them through
 * appendObservabilityCleanup in a transaction, and the tests read them back through the store's
 * own list, acknowledge and check calls. The later tests record the SQL statements to count
 * queries, pass a cancelled context to each operation, and run producers, drains and a checker in
 * parallel on one store.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/time.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"
#include "internal/store/store_test_util.h"

namespace velmar::store {
namespace {

using namespace std::string_literals;
using testing::OpenStore;
using testing::TempDir;

TEST(ObservabilityScopeTest, KeyJoinsTheIDsWithNUL) {
  struct Case {
    ObservabilityScope scope;
    // The expected keys need the s suffix, which takes the length from the literal. As a plain C
    // string "r\0\0c" would end at its first NUL and compare as "r".
    std::string key;
  } cases[] = {
      {{.RunID = "r", .ConversationID = "c"}, "r\0\0c"s},
      {{}, "\0\0"s},
      {{.RunID = "r", .TurnID = "t", .ConversationID = "c"}, "r\0t\0c"s},
      {{.TurnID = "t"}, "\0t\0"s},
  };
  // The separators stay even around empty IDs, so a lone turn "t" gives NUL, t, NUL and cannot
  // collide with a lone run "t", which gives t, NUL, NUL.
  for (const auto& c : cases) EXPECT_EQ(c.scope.Key(), c.key);
}

// Gives each test its own store, plus helpers that fail the test when a database call fails.
// Expectations can therefore name exact row counts without regard to other tests.
class ObservabilityStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = OpenStore(dir_.File("state.db"));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use store_
    // without a null check.
    ASSERT_NE(store_, nullptr);
  }

  // Returns void because ASSERT_TRUE needs that. A failure marks the test as failed but leaves
  // only this helper; the calling test goes on.
  void Exec(std::string_view sql, std::initializer_list<Value> args) {
    auto r = store_->WithConnection(base::Context::Background(),
                                    [&](Connection& conn) { return conn.Exec(sql, args); });
    ASSERT_TRUE(r) << r.error().Text();
  }
  void AddRun(const std::string& id) {
    // These inserts name no columns, so the values must match the table's column count and order.
    // A change to the schema has to be repeated here and in the helpers below.
    Exec("INSERT INTO runs VALUES (?, 'c', 'a', 'done', '{}', '')", {id});
  }
  void AddTurn(const std::string& id) {
    Exec("INSERT INTO conversation_turns VALUES (?, 'c', 'a', 'done', '{}', '')", {id});
  }
  void AddConversation(const std::string& id) {
    Exec("INSERT INTO conversations VALUES (?, '{}', '', '', '')", {id});
  }
  void AddOutboxRow(const std::string& id, const std::string& created_at) {
    // The conversation is derived from the row's ID: row "a" gets "conv-a", with run and turn
    // empty. A test can thus tell that a scope came back with its own row.
    Exec("INSERT INTO observability_cleanup_outbox VALUES (?, '', '', ?, ?)", {id, "conv-" + id, created_at});
  }
  // Queues one clean-up in a committed transaction, as a deletion does.
  void Append(const std::string& run, const std::string& turn, const std::string& conversation) {
    auto r = store_->WithTransaction(base::Context::Background(), [&](Transaction& tx) {
      return appendObservabilityCleanup(base::Context::Background(), tx, run, turn, conversation,
                                        base::Time::Now());
    });
    ASSERT_TRUE(r) << r.error().Text();
  }
  std::vector<ObservabilityCleanup> List(int limit) {
    auto rows = store_->ListObservabilityCleanup(base::Context::Background(), limit);
    EXPECT_TRUE(rows) << rows.error().Text();
    // An error is reported by the expectation above and then becomes an empty list, so the caller
    // never reads a missing value.
    return rows.value_or(std::vector<ObservabilityCleanup>{});
  }

  TempDir dir_;
  std::unique_ptr<SQLiteStore> store_;
};

TEST_F(ObservabilityStoreTest, AppendQueuesTheScopeWithANewIDAndTheTime) {
  // The two clock readings enclose both appends, so each stored time must lie between them.
  const base::Time before = base::Time::Now();
  Append("", "", "conv-1");
  Append("", "turn-1", "");
  const base::Time after = base::Time::Now();

  const auto rows = List(10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Scope, (ObservabilityScope{.ConversationID = "conv-1"}));
  EXPECT_EQ(rows[1].Scope, (ObservabilityScope{.TurnID = "turn-1"}));
  // FullMatch covers the whole ID, so a longer or shorter hex part fails as well as a wrong
  // prefix.
  for (const auto& row : rows) EXPECT_TRUE(RE2::FullMatch(row.ID, "obs-cleanup-[0-9a-f]{24}")) << row.ID;
  EXPECT_NE(rows[0].ID, rows[1].ID);

  std::vector<std::string> times;
  ASSERT_TRUE(store_->WithConnection(base::Context::Background(), [&](Connection& conn) {
    // ObservabilityCleanup carries no time, so the column has to be read directly.
    return conn.Query("SELECT created_at FROM observability_cleanup_outbox", {}, [&](const Row& row) {
      times.push_back(row.Text(0));
      return base::Ok();
    });
  }));
  for (const auto& t : times) {
    EXPECT_TRUE(RE2::FullMatch(t, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z)")) << t;
    // Comparing text is enough here because the format checked above has a fixed width. The bounds
    // are inclusive, since two clock readings may be equal.
    EXPECT_LE(timeString(before), t);
    EXPECT_GE(timeString(after), t);
  }
}

// A deletion that fails after queueing its clean-up leaves neither the data change nor the request.
TEST_F(ObservabilityStoreTest, FailedTransactionAfterAppendLeavesNoRow) {
  // The conversation must exist beforehand, or the second case would have nothing to delete and
  // the final check nothing to find.
  AddConversation("conv-1");
  struct Case {
    std::string name;
    std::function<base::Status(Transaction&)> after_append;
  } cases[] = {
      {"error of the operation", [](Transaction&) -> base::Status { return base::Fail("boom"); }},
      {"failing statement",
       [](Transaction& tx) -> base::Status {
         // This delete succeeds and the NULL ID below then fails, so the rollback has to bring
         // conv-1 back as well as drop the queued request.
         VELMAR_TRY(tx.Exec("DELETE FROM conversations WHERE id = 'conv-1'"));
         VELMAR_TRY(tx.Exec("INSERT INTO conversations VALUES (NULL, '{}', '', '', '')"));
         return base::Ok();
       }},
  };
  for (const auto& c : cases) {
    auto r = store_->WithTransaction(base::Context::Background(), [&](Transaction& tx) -> base::Status {
      VELMAR_TRY(
          appendObservabilityCleanup(base::Context::Background(), tx, "", "", "conv-1", base::Time::Now()));
      // The append has already succeeded here; the error returned from the callback is what makes
      // WithTransaction undo it.
      return c.after_append(tx);
    });
    EXPECT_FALSE(r) << c.name;
    EXPECT_TRUE(List(100).empty()) << c.name;
  }
  // The empty outbox shows only that the request is gone. This lookup shows that the deletion was
  // undone too.
  auto exists = store_->CheckObservabilityScopes(base::Context::Background(),
                                                 std::vector{ObservabilityScope{.ConversationID = "conv-1"}});
  ASSERT_TRUE(exists);
  EXPECT_TRUE(exists->at(ObservabilityScope{.ConversationID = "conv-1"}.Key()));
}

TEST_F(ObservabilityStoreTest, ListLimits) {
  EXPECT_TRUE(List(10).empty());
  // With 250 rows, more than the largest limit of 200, the size of each list shows the limit
  // applied and not the size of the table.
  for (int i = 0; i < 250; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "row-%03d", i);
    AddOutboxRow(id, "2025-03-01T00:00:00.000000000Z");
  }
  // The 201 case tells a fallback from clamping: clamping would give 200 rows, the fallback gives
  // 100.
  struct Case {
    int limit;
    size_t want;
  } cases[] = {{0, 100}, {-5, 100}, {201, 100}, {200, 200}, {1, 1}, {150, 150}};
  for (const auto& c : cases) EXPECT_EQ(List(c.limit).size(), c.want) << c.limit;
}

TEST_F(ObservabilityStoreTest, OldestFirstThenByID) {
  // Inserted out of order; "b"/"a"/"c" share one instant.
  AddOutboxRow("late", "2025-03-01T00:00:01.000000000Z");
  // Going in as b, a, c and coming out as a, b, c shows that the ID breaks the tie, not the
  // insertion order.
  AddOutboxRow("b", "2025-03-01T00:00:00.500000000Z");
  AddOutboxRow("a", "2025-03-01T00:00:00.500000000Z");
  // One nanosecond past the second must sort before half a second, which holds as text because the
  // fraction keeps its leading zeros.
  AddOutboxRow("early", "2025-03-01T00:00:00.000000001Z");
  AddOutboxRow("c", "2025-03-01T00:00:00.500000000Z");
  std::vector<std::string> ids;
  for (const auto& row : List(10)) ids.push_back(row.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "a", "b", "c", "late"}));
  EXPECT_EQ(List(10)[1].Scope, (ObservabilityScope{.ConversationID = "conv-a"}));
}

TEST_F(ObservabilityStoreTest, AckRemovesTheRowAndMayRepeat) {
  AddOutboxRow("a", "2025-03-01T00:00:00.000000000Z");
  AddOutboxRow("b", "2025-03-01T00:00:00.000000000Z");
  const base::Context ctx = base::Context::Background();
  EXPECT_TRUE(store_->AckObservabilityCleanup(ctx, "a"));
  // The repeated call matches no row and must still succeed, as must the next one for an ID that
  // was never queued.
  EXPECT_TRUE(store_->AckObservabilityCleanup(ctx, "a"));
  EXPECT_TRUE(store_->AckObservabilityCleanup(ctx, "never-there"));
  const auto rows = List(10);
  ASSERT_EQ(rows.size(), 1u);
  // Both rows have the same time, so the survival of "b" shows that the delete goes by ID alone.
  EXPECT_EQ(rows[0].ID, "b");
}

TEST_F(ObservabilityStoreTest, ScopeExistsWhenEveryNamedIDExists) {
  AddRun("run-1");
  AddTurn("turn-1");
  AddConversation("conv-1");
  const std::vector<ObservabilityScope> scopes = {
      {.RunID = "run-1", .ConversationID = "conv-gone"},                   // deleted conversation
      {.TurnID = "turn-1"},                                                // only an existing turn
      {},                                                                  // names nothing
      {.RunID = "run-1", .TurnID = "turn-1", .ConversationID = "conv-1"},  // all there
      {.RunID = "run-gone"},
      {.TurnID = "run-1"},  // a run's ID is not a turn
      {.RunID = "run-1"},
      {.RunID = "run-1"},  // same key twice: one entry
  };
  auto got = store_->CheckObservabilityScopes(base::Context::Background(), scopes);
  ASSERT_TRUE(got) << got.error().Text();
  // Eight scopes give seven entries, because the last two share the key of run-1.
  EXPECT_EQ(got->size(), scopes.size() - 1);
  // Lined up with scopes by index. The first is false although run-1 exists, because conv-gone
  // does not; indexes 6 and 7 read the same entry.
  const bool want[] = {false, true, true, true, false, false, true, true};
  for (size_t i = 0; i < scopes.size(); ++i) {
    ASSERT_TRUE(got->contains(scopes[i].Key())) << i;
    EXPECT_EQ(got->at(scopes[i].Key()), want[i]) << i;
  }
}

// One query per 400 distinct IDs, on the runs table alone, and existence found in every chunk.
TEST_F(ObservabilityStoreTest, ThousandRunScopesTakeThreeChunkedQueries) {
  auto run_id = [](int i) { return "run-" + std::to_string(i); };
  // The first and last ID of each chunk: 0 and 399, 400 and 799, 800 and 999. An off-by-one in the
  // chunk bounds would lose one of them.
  const std::set<int> existing = {0, 399, 400, 799, 800, 999};
  for (int i : existing) AddRun(run_id(i));
  std::vector<ObservabilityScope> scopes;
  for (int i = 0; i < 1000; ++i) scopes.push_back({.RunID = run_id(i)});
  // Without the removal of duplicates there would be 1001 IDs, and the last query would have 201
  // placeholders.
  scopes.push_back({.RunID = run_id(5)});  // a repeated ID is looked up once

  std::vector<std::string> statements;
  store_->SetStatementTrace([&](std::string_view sql) { statements.emplace_back(sql); });
  auto got = store_->CheckObservabilityScopes(base::Context::Background(), scopes);
  // The trace writes to the local vector by reference, so it is removed before the checks and
  // before that vector goes away.
  store_->SetStatementTrace(nullptr);
  ASSERT_TRUE(got) << got.error().Text();

  std::vector<size_t> placeholders;
  for (const auto& sql : statements) {
    // No scope names a turn or a conversation, so a query on either of those tables would fail
    // this prefix check.
    EXPECT_TRUE(sql.starts_with("SELECT id FROM runs WHERE id IN (")) << sql.substr(0, 80);
    placeholders.push_back(static_cast<size_t>(std::count(sql.begin(), sql.end(), '?')));
  }
  EXPECT_EQ(placeholders, (std::vector<size_t>{400, 400, 200}));

  ASSERT_EQ(got->size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(got->at(scopes[i].Key()), existing.contains(i)) << i;
}

TEST_F(ObservabilityStoreTest, EndedContextStopsEveryOperation) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  const std::vector<ObservabilityScope> scopes = {{.RunID = "run-1"}};
  auto check = store_->CheckObservabilityScopes(ctx, scopes);
  ASSERT_FALSE(check);
  EXPECT_TRUE(base::Is(check.error(), base::kCanceled));
  auto list = store_->ListObservabilityCleanup(ctx, 10);
  ASSERT_FALSE(list);
  EXPECT_TRUE(base::Is(list.error(), base::kCanceled));
  auto ack = store_->AckObservabilityCleanup(ctx, "x");
  ASSERT_FALSE(ack);
  EXPECT_TRUE(base::Is(ack.error(), base::kCanceled));
  // The transaction itself runs on a live context and only the append gets the cancelled one, so
  // the error must come from the append's own check.
  auto append = store_->WithTransaction(base::Context::Background(), [&](Transaction& tx) {
    return appendObservabilityCleanup(ctx, tx, "", "", "conv-1", base::Time::Now());
  });
  ASSERT_FALSE(append);
  EXPECT_TRUE(base::Is(append.error(), base::kCanceled));
  EXPECT_TRUE(List(10).empty());
}

// Producers queue requests in transactions while drains list and acknowledge them and a checker
// looks scopes up, all on the one store: every request is seen and acknowledged, none is lost or
// invented, and no call fails.
TEST_F(ObservabilityStoreTest, ConcurrentAppendListAckAndCheck) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 60;
  AddRun("run-live");
  const base::Context ctx = base::Context::Background();

  std::atomic<int> producers_left{kProducers};
  // Guards the two sets below, which both drains fill.
  std::mutex mu;
  std::set<std::string> acked_runs;
  std::set<std::string> acked_ids;

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    // p is captured by value because the loop changes it while the thread runs; the shared state
    // is captured by reference and outlives the joined threads.
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        const std::string run = "run-" + std::to_string(p) + "-" + std::to_string(i);
        auto r = store_->WithTransaction(base::Context::Background(), [&](Transaction& tx) -> base::Status {
          VELMAR_TRY(tx.Exec("INSERT INTO events VALUES (?, ?, 'c', 't', '{}', '')", {"evt-" + run, run}));
          return appendObservabilityCleanup(ctx, tx, run, "", "", base::Time::Now());
        });
        EXPECT_TRUE(r) << r.error().Text();
      }
      // Counted down only after the producer's last transaction has returned, so zero means that
      // no further request will be queued.
      producers_left.fetch_sub(1);
    });
  }
  for (int d = 0; d < 2; ++d) {
    threads.emplace_back([&] {
      for (;;) {
        // Must be read before listing. If it were read afterwards, a producer could commit its
        // last request after an empty list and then count down, and the drain would stop with a
        // row left over.
        const bool last_pass = producers_left.load() == 0;
        auto rows = store_->ListObservabilityCleanup(ctx, 7);
        EXPECT_TRUE(rows) << rows.error().Text();
        if (!rows) return;
        for (const auto& row : *rows) {
          // Both drains may list the same row before either removes it. The later acknowledgement
          // still succeeds, and the sets absorb the repeated entry.
          EXPECT_TRUE(store_->AckObservabilityCleanup(ctx, row.ID));
          std::lock_guard lock(mu);
          acked_runs.insert(row.Scope.RunID);
          acked_ids.insert(row.ID);
        }
        if (last_pass && rows->empty()) return;
      }
    });
  }
  threads.emplace_back([&] {
    const std::vector<ObservabilityScope> scopes = {{.RunID = "run-live"}, {.RunID = "run-gone"}};
    while (producers_left.load() > 0) {
      auto got = store_->CheckObservabilityScopes(ctx, scopes);
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_TRUE(got->at(scopes[0].Key()));
      EXPECT_FALSE(got->at(scopes[1].Key()));
    }
  });
  // After the joins no thread touches the sets, so they are read below without the mutex.
  for (auto& t : threads) t.join();

  std::set<std::string> want;
  for (int p = 0; p < kProducers; ++p) {
    for (int i = 0; i < kPerProducer; ++i) want.insert("run-" + std::to_string(p) + "-" + std::to_string(i));
  }
  EXPECT_EQ(acked_runs, want);
  // There are 4 * 60 = 240 distinct runs, and as many distinct outbox IDs mean one request for
  // each run.
  EXPECT_EQ(acked_ids.size(), want.size());
  EXPECT_TRUE(List(200).empty());
}

}  // namespace
}  // namespace velmar::store
