#include "internal/tools/files/edit_lock.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "internal/base/time.h"

namespace velmar::tools::files {

// A file's lock: a flag rather than a timed mutex, so that the wait for it runs on the caller's
// clock and ends with the caller's context.
struct FileEditLock {
  std::mutex mu;  // guards held
  std::condition_variable freed;
  bool held = false;
};

namespace {

std::shared_ptr<FileEditLock> LockOf(const std::string& path) {
  // Guards the table only; never held while a file lock is awaited.
  static std::mutex table_mutex;
  static std::map<std::string, std::shared_ptr<FileEditLock>, std::less<>> table;
  std::lock_guard guard(table_mutex);
  auto& lock = table[path];
  if (!lock) lock = std::make_shared<FileEditLock>();
  return lock;
}

}  // namespace

EditLock::~EditLock() {
  if (!lock_) return;
  {
    std::lock_guard guard(lock_->mu);
    lock_->held = false;
  }
  lock_->freed.notify_one();
}

base::Result<EditLock> acquireEditLock(const base::Context& ctx, const base::Clock& clock,
                                       const std::string& path, std::chrono::milliseconds limit) {
  std::shared_ptr<FileEditLock> lock = LockOf(path);
  auto [bounded, release] = base::WithTimeout(ctx, limit, clock);
  // Taken under the lock's mutex, so the wake-up cannot fall between the check and the wait.
  const base::Context::Registration wake = bounded.OnDone([&lock] {
    std::lock_guard guard(lock->mu);
    lock->freed.notify_all();
  });
  {
    std::unique_lock guard(lock->mu);
    lock->freed.wait(guard, [&] { return !lock->held || bounded.Done(); });
    if (!lock->held) {
      lock->held = true;
      return EditLock(lock);
    }
  }
  if (auto err = ctx.Err()) return base::Fail(*err);
  return base::Fail("文件 " + path + " 被其他工具锁定（超时 " + base::FormatDuration(limit) + "）");
}

}  // namespace velmar::tools::files
