#include "internal/tools/files/edit_lock.h"

#include <map>

#include "internal/base/time.h"

namespace velmar::tools::files {
namespace {

std::shared_ptr<std::timed_mutex> LockOf(const std::string& path) {
  // Guards the table only; never held while a file lock is awaited.
  static std::mutex table_mutex;
  static std::map<std::string, std::shared_ptr<std::timed_mutex>, std::less<>> table;
  std::lock_guard guard(table_mutex);
  auto& lock = table[path];
  if (!lock) lock = std::make_shared<std::timed_mutex>();
  return lock;
}

}  // namespace

base::Result<EditLock> acquireEditLock(const std::string& path, std::chrono::milliseconds limit) {
  std::shared_ptr<std::timed_mutex> lock = LockOf(path);
  if (!lock->try_lock_for(limit)) {
    return base::Fail("文件 " + path + " 被其他工具锁定（超时 " + base::FormatDuration(limit) + "）");
  }
  return EditLock(std::move(lock));
}

}  // namespace velmar::tools::files
