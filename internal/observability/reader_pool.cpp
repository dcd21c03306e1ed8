/*
 * Lends database connections through a stack of idle pointers guarded by mu_. Acquire pops one,
 * the lease's destructor pushes it back, and Close waits until all are idle before closing them.
 * One condition variable serves both kinds of waiter.
 */
#include "internal/observability/reader_pool.h"

#include "internal/observability/recording_service.h"

namespace velmar::observability {

ReaderPool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->giveBack(db_);
}

base::Status ReaderPool::Open(const std::string& path, size_t count) {
  std::vector<store::Connection> opened;
  opened.reserve(count);
  base::Status outcome;
  for (size_t i = 0; i < count; ++i) {
    auto db = store::Connection::Open(path, {.busy_timeout = std::chrono::milliseconds(1000)});
    if (!db) {
      outcome = base::Fail(db.error());
      break;
    }
    opened.push_back(std::move(*db));
  }
  std::lock_guard lock(mu_);
  connections_ = std::move(opened);
  idle_.clear();
  for (store::Connection& db : connections_) idle_.push_back(&db);
  return outcome;
}

base::Result<ReaderPool::Lease> ReaderPool::Acquire(const base::Context& ctx) {
  // Registered before mu_ is taken, since the callback locks it too. Locking there keeps the
  // notification from slipping in between a waiter's check and its sleep.
  auto wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    returned_.notify_all();
  });
  std::unique_lock lock(mu_);
  returned_.wait(lock, [&] { return closed_ || connections_.empty() || !idle_.empty() || ctx.Done(); });
  if (closed_ || connections_.empty()) return base::Fail(ErrStorageUnavailable);
  // An idle connection wins over an ended context; here the context's end is the only reason left
  // for waking.
  if (idle_.empty()) return base::Fail(*ctx.Err());
  store::Connection* db = idle_.back();
  idle_.pop_back();
  return Lease(this, db);
}

void ReaderPool::giveBack(store::Connection* db) {
  {
    std::lock_guard lock(mu_);
    idle_.push_back(db);
  }
  returned_.notify_all();
}

void ReaderPool::Close() {
  std::unique_lock lock(mu_);
  closed_ = true;
  returned_.notify_all();
  returned_.wait(lock, [&] { return idle_.size() == connections_.size(); });
  for (store::Connection& db : connections_) (void)db.Close();
  idle_.clear();
  connections_.clear();
}

}  // namespace velmar::observability
