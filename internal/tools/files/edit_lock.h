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
#include <string>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::tools::files {

inline constexpr std::chrono::seconds kEditLockWait{30};

struct FileEditLock;

// A held edit lock; destroying it releases the lock.
class EditLock {
 public:
  explicit EditLock(std::shared_ptr<FileEditLock> lock) : lock_(std::move(lock)) {}
  EditLock(EditLock&&) noexcept = default;
  EditLock& operator=(EditLock&&) = delete;
  ~EditLock();

 private:
  std::shared_ptr<FileEditLock> lock_;
};

// The lock of path, waiting at most limit on clock for it, or until ctx ends. Fails with
// "文件 <path> 被其他工具锁定（超时 <limit>）" (the limit as "30s") when the limit passes, with the
// context's error when it ends first; a wait that fails leaves nothing locked. A free lock is taken
// even with a limit of zero.
base::Result<EditLock> acquireEditLock(const base::Context& ctx, const base::Clock& clock,
                                       const std::string& path, std::chrono::milliseconds limit);

}  // namespace velmar::tools::files
