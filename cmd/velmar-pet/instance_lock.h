// One pet per main-program address. A pet holds an exclusive flock on its address's lock file
// ("velmar/desktop-pet-<16 hex of SHA-256 of the address>.lock" under the cache folder) for its whole
// life; the kernel drops the lock when the process ends however it ends, so a file nobody holds is
// stale whatever it contains and the next pet takes it over by rewriting the record. Before the
// file, the process listing is asked for another velmar-pet started with this address.
//
// Errors: kErrPetAlreadyRunning ("桌宠已经运行", compared by identity) when another pet serves the
// address; "创建桌宠锁目录失败：…", "创建桌宠锁失败：…" or "写入桌宠锁失败：…" with the cause.
//
// Thread-safety: AcquirePetInstanceLock runs once, at start-up; a lock is owned by one thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/result.h"

namespace velmar::pet {

extern const base::Error kErrPetAlreadyRunning;

struct ListedProcess {
  pid_t pid = 0;
  std::string command_line;  // the arguments joined by spaces
};

// Replaceable OS queries.
struct InstanceLockHooks {
  // The processes named velmar-pet; an empty list when the listing cannot be read.
  std::function<std::vector<ListedProcess>()> pet_processes;
  // The folder that holds the "velmar" folder: the user's cache folder, else the temporary one.
  std::function<std::string()> base_folder;
};
InstanceLockHooks SystemInstanceLockHooks();

// "<base>/velmar/desktop-pet-<hash>.lock" for the address trimmed of white space.
std::string PetInstanceLockPath(std::string_view base_folder, std::string_view server_address);

class PetInstanceLock {
 public:
  PetInstanceLock() = default;
  PetInstanceLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  PetInstanceLock(PetInstanceLock&& o) noexcept;
  PetInstanceLock& operator=(PetInstanceLock&& o) noexcept;
  PetInstanceLock(const PetInstanceLock&) = delete;
  PetInstanceLock& operator=(const PetInstanceLock&) = delete;
  ~PetInstanceLock() { Release(); }

  const std::string& Path() const { return path_; }
  // Deletes the file while still holding it (a pet that opened it meanwhile sees the path no
  // longer names its file and starts over), then closes it. Idempotent.
  void Release();

 private:
  std::string path_;
  int fd_ = -1;
};

base::Result<PetInstanceLock> AcquirePetInstanceLock(std::string_view server_address,
                                                     const InstanceLockHooks& hooks = SystemInstanceLockHooks());

}  // namespace velmar::pet
