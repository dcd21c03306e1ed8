// What the two ways of starting a child (process.h, piped_process.h) share: descriptors closed on
// every way out, posix_spawn's records, and the checks made before a start. Internal to the
// platform package.
// Thread-safety: plain values; each belongs to the thread that made it.
#pragma once

#include <spawn.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/base/result.h"

namespace velmar::platform::spawn {

// A descriptor closed on every way out.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The parent's and the child's end of one channel to the child.
struct Channel {
  Fd parent;
  Fd child;
};

// A socket pair rather than a pipe for standard input, so that writing to a child that stopped
// reading fails with EPIPE instead of raising SIGPIPE in this process.
base::Result<Channel> MakeInputChannel();

bool IsExecutableFile(const std::string& path);

// posix_spawn's two records, released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard stream target_fd of the child: the given descriptor, or /dev/null when it is -1.
  void Stream(int target_fd, int fd, int null_flags);

  // A new session (and so a new process group with no controlling terminal), default signal
  // handling and an empty signal mask whatever this process uses.
  void FreshProcess();
};

std::vector<char*> CStrings(const std::vector<std::string>& texts);

// Fails as chdir would for a working folder that is missing or no folder; empty passes.
base::Status CheckWorkingFolder(const std::string& dir);

}  // namespace velmar::platform::spawn
