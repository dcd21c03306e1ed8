/*
 * Lends connections under one mutex: Acquire pops a pointer from idle_ into a Lease, whose
 * destructor pushes it back through giveBack. Waiting readers, ForEach and Close share one
 * condition variable. The last two wait until idle_ is as long as connections_.
 */
#include "internal/store/reader_pool.h"

namespace velmar::store {

ReaderPool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->giveBack(db_);
}

base::Status ReaderPool::Open(const std::string& path, size_t count, const Connection::Options& options) {
  std::vector<Connection> opened;
  opened.reserve(count);
  base::Status outcome;
  for (size_t i = 0; i < count; ++i) {
    auto db = Connection::Open(path, options);
    if (!db) {
      outcome = base::Fail(db.error());
      break;
    }
    opened.push_back(std::move(*db));
  }
  std::lock_guard lock(mu_);
  connections_ = std::move(opened);
  idle_.clear();
  for (Connection& db : connections_) idle_.push_back(&db);
  return outcome;
}

size_t ReaderPool::Size() {
  std::lock_guard lock(mu_);
  return connections_.size();
}

base::Result<ReaderPool::Lease> ReaderPool::Acquire(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  if (closed_ || connections_.empty()) return base::Fail(unavailable_);
  // Most reads find a connection free: they need no wake-up from the context.
  if (idle_.empty()) {
    // The callback locks mu_, which is not recursive, so registering it under the lock could
    // deadlock if ctx has already ended.
    lock.unlock();
    auto wake = ctx.OnDone([this] {
      std::lock_guard woken(mu_);
      returned_.notify_all();
    });
    lock.lock();
    returned_.wait(lock, [&] { return closed_ || !idle_.empty() || ctx.Done(); });
    if (closed_) return base::Fail(unavailable_);
    // Neither closed nor idle means that ctx ended the wait; a connection given back by then wins
    // over the ended context.
    if (idle_.empty()) return base::Fail(*ctx.Err());
  }
  Connection* db = idle_.back();
  idle_.pop_back();
  return Lease(this, db);
}

void ReaderPool::ForEach(const std::function<void(Connection&)>& fn) {
  std::unique_lock lock(mu_);
  returned_.wait(lock, [&] { return idle_.size() == connections_.size(); });
  for (Connection& db : connections_) fn(db);
}

void ReaderPool::giveBack(Connection* db) {
  {
    std::lock_guard lock(mu_);
    idle_.push_back(db);
  }
  // Waiters have different conditions: waking just one could pick ForEach while a reader could
  // have gone on.
  returned_.notify_all();
}

void ReaderPool::Close() {
  std::unique_lock lock(mu_);
  // Set before the wait, so that no new lease prolongs it.
  closed_ = true;
  returned_.notify_all();
  returned_.wait(lock, [&] { return idle_.size() == connections_.size(); });
  for (Connection& db : connections_) (void)db.Close();
  idle_.clear();
  connections_.clear();
}

}  // namespace velmar::store
