/*
 * Tests the pool against a real database file: exclusive lending, return of leases, closing, and a
 * pool that was never opened.
 */
#include "internal/observability/reader_pool.h"

#include <gtest/gtest.h>

#include <optional>

#include "internal/observability/recording_service.h"
#include "tests/support/temp_dir.h"

namespace velmar::observability {
namespace {

TEST(ReaderPool, LendsEachConnectionToOneReaderAtATime) {
  testsupport::TempDir dir;
  const std::string path = dir.File("observability.db");
  // Creates the file, which the pool expects to exist already.
  ASSERT_TRUE(store::Connection::Open(path));
  ReaderPool pool;
  ASSERT_TRUE(pool.Open(path, 2));
  // An ended context lets Acquire fail at once instead of blocking when nothing is idle.
  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  cancel();

  auto first_lease = pool.Acquire(base::Context::Background());
  auto second_lease = pool.Acquire(base::Context::Background());
  ASSERT_TRUE(first_lease && second_lease);
  // Held in optionals so that reset gives a connection back at a chosen point. The moved-from
  // leases have a null pool and return nothing.
  std::optional<ReaderPool::Lease> first(std::move(*first_lease));
  std::optional<ReaderPool::Lease> second(std::move(*second_lease));
  EXPECT_NE(&**first, &**second);
  EXPECT_TRUE((*first)->Exec("BEGIN")) << "a lent connection is its reader's alone";
  EXPECT_TRUE((*second)->Exec("SELECT 1"));

  auto third = pool.Acquire(ended);
  ASSERT_FALSE(third) << "both are lent";
  EXPECT_EQ(third.error().Text(), "context canceled");
  EXPECT_TRUE((*first)->Exec("ROLLBACK"));
  first.reset();
  EXPECT_TRUE(pool.Acquire(ended)) << "a connection given back is lent again";

  // Close waits for lent connections, so keeping this lease would hang the test.
  second.reset();
  pool.Close();
  auto closed = pool.Acquire(base::Context::Background());
  ASSERT_FALSE(closed);
  EXPECT_TRUE(base::Is(closed.error(), ErrStorageUnavailable));
}

TEST(ReaderPool, APoolWithoutConnectionsAnswersStorageUnavailable) {
  ReaderPool pool;
  // Returns without blocking even though this context is never cancelled, since an empty pool
  // satisfies the wait.
  auto lease = pool.Acquire(base::Context::Background());
  ASSERT_FALSE(lease);
  EXPECT_TRUE(base::Is(lease.error(), ErrStorageUnavailable));
}

}  // namespace
}  // namespace velmar::observability
