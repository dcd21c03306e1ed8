/*
 * Prepares what a child's start needs and checks what can be known beforehand. Stream and
 * FreshProcess only record steps in the two posix_spawn records; nothing happens until a spawn
 * call receives them. The records live as long as their SpawnSetup, so it must outlast that call.
 */
#include "internal/platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

#include "internal/base/os_error.h"
#include "internal/platform/atomic_file.h"

namespace velmar::platform::spawn {

base::Result<Channel> MakeInputChannel() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return base::Fail(base::OSError("socketpair", "", errno));
  }
  // Non-blocking mode is set on the parent's end alone; each end of the pair has its own file
  // status flags, so the child's input still blocks as usual.
  Channel ch{Fd(fds[0]), Fd(fds[1])};
  ::fcntl(ch.parent.get(), F_SETFL, ::fcntl(ch.parent.get(), F_GETFL) | O_NONBLOCK);
  return ch;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

SpawnSetup::SpawnSetup() {
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
}

void SpawnSetup::Stream(int target_fd, int fd, int null_flags) {
  if (fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, fd, target_fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, target_fd, "/dev/null", null_flags, 0);
  }
}

void SpawnSetup::FreshProcess() {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The mask and the default set stored above take effect only because their flags are set here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

std::vector<char*> CStrings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  // The entries point into texts, which must outlive the result and stay unchanged; the final null
  // ends the list as argv and envp require.
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

base::Status CheckWorkingFolder(const std::string& dir) {
  if (dir.empty()) return base::Ok();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return base::Fail(base::OSError("chdir", dir, errno));
  // stat succeeded and left no errno to report, so ENOTDIR is given by hand.
  if (!S_ISDIR(st.st_mode)) return base::Fail(base::OSError("chdir", dir, ENOTDIR));
  return base::Ok();
}

}  // namespace velmar::platform::spawn
