/*
 * Checks the lending rules on database files in temporary folders, with pools of two, zero and one
 * connections. Leases sit in std::optional so that reset() ends a loan at a chosen point. An
 * already cancelled context makes Acquire answer without waiting, while the last test has two
 * threads compete for one connection.
 */
#include "internal/store/reader_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "tests/support/temp_dir.h"

namespace velmar::store {
namespace {

const base::Error kUnavailable = base::Error::Sentinel("no reader", base::ErrorKind::kUnavailable);

TEST(ReaderPool, LendsEachConnectionToOneReaderAtATime) {
  testsupport::TempDir dir;
  const std::string path = dir.File("observability.db");
  // Creates the database first, since the pool opens it read-only.
  ASSERT_TRUE(Connection::Open(path));
  ReaderPool pool(kUnavailable);
  ASSERT_TRUE(pool.Open(path, 2, {.read_only = true}));
  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  cancel();

  auto first_lease = pool.Acquire(base::Context::Background());
  auto second_lease = pool.Acquire(base::Context::Background());
  ASSERT_TRUE(first_lease && second_lease);
  std::optional<ReaderPool::Lease> first(std::move(*first_lease));
  std::optional<ReaderPool::Lease> second(std::move(*second_lease));
  EXPECT_NE(&**first, &**second);
  EXPECT_TRUE((*first)->Exec("BEGIN")) << "a lent connection is its reader's alone";
  EXPECT_TRUE((*second)->Exec("SELECT 1"));

  auto third = pool.Acquire(ended);
  ASSERT_FALSE(third) << "both are lent";
  EXPECT_EQ(third.error().Text(), "context canceled");
  // Ends the transaction before the loan, since giveBack leaves the connection's state as it is.
  EXPECT_TRUE((*first)->Exec("ROLLBACK"));
  first.reset();
  // An ended context does not matter while a connection is idle; the temporary lease is back by
  // the end of the statement.
  EXPECT_TRUE(pool.Acquire(ended)) << "a connection given back is lent again";

  // Close waits for every lease, so calling it with this one held would block the test forever.
  second.reset();
  pool.Close();
  auto closed = pool.Acquire(base::Context::Background());
  ASSERT_FALSE(closed);
  EXPECT_TRUE(base::Is(closed.error(), kUnavailable));
}

TEST(ReaderPool, APoolWithoutConnectionsAnswersItsUnavailableError) {
  ReaderPool pool(kUnavailable);
  auto lease = pool.Acquire(base::Context::Background());
  ASSERT_FALSE(lease);
  EXPECT_TRUE(base::Is(lease.error(), kUnavailable));
}

TEST(ReaderPool, AWaitingReaderAndForEachGetTheConnectionsGivenBack) {
  testsupport::TempDir dir;
  const std::string path = dir.File("state.db");
  ASSERT_TRUE(Connection::Open(path));
  ReaderPool pool(kUnavailable);
  ASSERT_TRUE(pool.Open(path, 1, {.read_only = true}));
  EXPECT_EQ(pool.Size(), 1u);
  auto held = pool.Acquire(base::Context::Background());
  ASSERT_TRUE(held);
  std::optional<ReaderPool::Lease> lease(std::move(*held));

  std::atomic<bool> read = false;
  std::thread reader([&] {
    auto next = pool.Acquire(base::Context::Background());
    read = next && (*next)->Exec("SELECT 1").has_value();
  });
  int visited = 0;
  std::thread setter([&] { pool.ForEach([&](Connection&) { ++visited; }); });
  // Either thread may reach the pool before or after this; the reader's lease ends with its
  // lambda, so ForEach finds 1 idle of 1.
  lease.reset();
  reader.join();
  setter.join();
  EXPECT_TRUE(read) << "the waiting reader got the connection given back";
  EXPECT_EQ(visited, 1) << "ForEach ran once every connection was back";
}

}  // namespace
}  // namespace velmar::store
