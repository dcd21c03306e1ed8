#include "internal/store/log_checkpointer.h"

#include <algorithm>
#include <utility>

namespace velmar::store {

base::Result<std::unique_ptr<LogCheckpointer>> LogCheckpointer::Start(const std::string& path,
                                                                      HoldWrites hold_writes) {
  VELMAR_ASSIGN_OR_RETURN(Connection conn, Connection::Open(path));
  return std::unique_ptr<LogCheckpointer>(new LogCheckpointer(std::move(conn), std::move(hold_writes)));
}

LogCheckpointer::LogCheckpointer(Connection conn, HoldWrites hold_writes)
    : conn_(std::move(conn)), hold_writes_(std::move(hold_writes)), thread_([this] { loop(); }) {}

LogCheckpointer::~LogCheckpointer() { Stop(); }

void LogCheckpointer::LogGrew(int log_pages) {
  // A log that restarted from its beginning holds no page that the last checkpoint copied.
  if (log_pages < last_log_pages_.exchange(log_pages, std::memory_order_relaxed)) {
    copied_pages_.store(0, std::memory_order_relaxed);
  }
  int copied = copied_pages_.load(std::memory_order_relaxed);
  if (log_pages < copied) copied = 0;
  const bool reset = log_pages >= kResetPages;
  if (!reset && log_pages - copied < kPages) return;
  std::lock_guard lock(mu_);
  due_ = true;
  reset_due_ = reset_due_ || reset;
  wake_.notify_one();
}

void LogCheckpointer::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    wake_.notify_one();
  }
  thread_.join();
  (void)conn_.Close();
}

void LogCheckpointer::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return due_ || stopping_; });
    if (stopping_) return;
    const bool reset = std::exchange(reset_due_, false);
    due_ = false;
    lock.unlock();
    checkpoint("PRAGMA wal_checkpoint(PASSIVE)");
    if (reset) hold_writes_([this] { checkpoint("PRAGMA wal_checkpoint(RESTART)"); });
    lock.lock();
  }
}

void LogCheckpointer::checkpoint(std::string_view sql) {
  // A failed checkpoint (the file busy, the disk full) leaves the log as it is; the next commit
  // past the threshold tries again.
  (void)conn_.Query(sql, {}, [this](const Row& row) {
    // The row: busy, the log's length, the pages copied (-1 when not in WAL mode).
    copied_pages_.store(static_cast<int>(std::max<int64_t>(row.Int64(2), 0)), std::memory_order_relaxed);
    return base::Ok();
  });
}

}  // namespace velmar::store
