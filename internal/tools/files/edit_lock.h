// The per-file locks that serialise edits of one file, so that two edits never work from the same
// old content (the second reads what the first wrote).
//
// One process-wide table maps a resolved path (exact text) to its lock; an entry is made on first
// use and kept for the life of the process. Only the edit tool takes these locks; writes and reads
// do not.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "internal/base/result.h"

namespace velmar::tools::files {

inline constexpr std::chrono::seconds kEditLockWait{30};

// A held edit lock; destroying it releases the lock.
class EditLock {
 public:
  explicit EditLock(std::shared_ptr<std::timed_mutex> mutex) : mutex_(std::move(mutex)) {}
  EditLock(EditLock&&) noexcept = default;
  EditLock& operator=(EditLock&&) = delete;
  ~EditLock() {
    if (mutex_) mutex_->unlock();
  }

 private:
  std::shared_ptr<std::timed_mutex> mutex_;
};

// The lock of path, waiting at most limit for it. Fails with "文件 <path> 被其他工具锁定（超时 <limit>）"
// (the limit as "30s"); a wait that times out leaves nothing locked.
base::Result<EditLock> acquireEditLock(const std::string& path, std::chrono::milliseconds limit);

}  // namespace velmar::tools::files
