#include "internal/store/log_checkpointer.h"

#include <utility>

namespace velmar::store {

base::Result<std::unique_ptr<LogCheckpointer>> LogCheckpointer::Start(const std::string& path) {
  VELMAR_ASSIGN_OR_RETURN(Connection conn, Connection::Open(path));
  return std::unique_ptr<LogCheckpointer>(new LogCheckpointer(std::move(conn)));
}

LogCheckpointer::LogCheckpointer(Connection conn) : conn_(std::move(conn)), thread_([this] { loop(); }) {}

LogCheckpointer::~LogCheckpointer() { Stop(); }

void LogCheckpointer::LogGrew(int log_pages) {
  if (log_pages < kPages) return;
  std::lock_guard lock(mu_);
  due_ = true;
  reset_due_ = reset_due_ || log_pages >= kResetPages;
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
    // A failed checkpoint (the file busy, the disk full) leaves the log as it is; the next commit
    // past the threshold tries again.
    (void)conn_.Exec(reset ? "PRAGMA wal_checkpoint(TRUNCATE)" : "PRAGMA wal_checkpoint(PASSIVE)");
    lock.lock();
  }
}

}  // namespace velmar::store
