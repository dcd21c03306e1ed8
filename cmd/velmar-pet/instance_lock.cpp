/*
 * Keeps a second pet from starting for the same address with two checks: a scan of /proc for a
 * matching command line, then a flock on a file whose name is derived from the address.
 * AcquirePetInstanceLock runs them in that order and, once it holds the lock, writes a JSON record
 * into the file. The descriptor then moves into a PetInstanceLock, whose Release deletes and
 * closes. Since deleting and locking can interleave between two processes, a fresh lock counts
 * only after pathNamesFile confirms that the path still leads to it.
 */
#include "cmd/velmar-pet/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/base/time.h"

namespace velmar::pet {

const base::Error kErrPetAlreadyRunning = base::Error::Sentinel("桌宠已经运行");

namespace {

std::string envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(base::TrimSpace(v)) : std::string();
}

std::string cacheOrTempFolder() {
  if (std::string xdg = envOrEmpty("XDG_CACHE_HOME"); !xdg.empty()) return xdg;
  if (std::string home = envOrEmpty("HOME"); !home.empty()) return home + "/.cache";
  std::string tmp = envOrEmpty("TMPDIR");
  return tmp.empty() ? "/tmp" : tmp;
}

std::vector<ListedProcess> procPetProcesses() {
  std::vector<ListedProcess> out;
  // Stepped with an error code: a range-for's increment throws when reading the folder fails.
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    // Only a name that is a positive number throughout is a process; "self" or "12a" leaves end
    // short of the terminator and is skipped.
    if (name.empty() || *end != '\0' || pid <= 0) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command != "velmar-pet") continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    while (!args.empty() && args.back() == '\0') args.pop_back();
    // The kernel separates arguments with NUL bytes: "velmar-pet", "--server" and "X" end up as
    // "velmar-pet --server X".
    for (char& c : args) {
      if (c == '\0') c = ' ';
    }
    out.push_back({static_cast<pid_t>(pid), std::move(args)});
  }
  return out;
}

bool otherPetListed(const std::vector<ListedProcess>& processes, std::string_view address) {
  for (const ListedProcess& p : processes) {
    if (p.pid == getpid()) continue;
    // A plain substring test, so an address ending in :8765 also matches a pet started with
    // :87650.
    if (p.command_line.find("velmar-pet") != std::string::npos && p.command_line.find(address) != std::string::npos) {
      return true;
    }
  }
  return false;
}

base::Status writeRecord(int fd, std::string_view address) {
  base::Json record = base::Json::object();
  record["pid"] = static_cast<int64_t>(getpid());
  record["serverURL"] = std::string(address);
  record["createdAt"] = base::Time::Now().FormatRFC3339Nano();
  const std::string text = base::EncodeJson(record) + "\n";
  // Without the truncation, a longer earlier record would leave its tail behind the new one.
  if (ftruncate(fd, 0) != 0) return base::Fail(base::OSError("truncate", "", errno));
  size_t done = 0;
  while (done < text.size()) {
    // pwrite may store only part of the text; the next round goes on at offset done, whatever the
    // descriptor's own position.
    const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::OSError("write", "", errno));
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return base::Fail(base::OSError("sync", "", errno));
  return {};
}

// Whether path still names the file open on fd (a releasing pet deletes it under its lock).
bool pathNamesFile(const std::string& path, int fd) {
  struct stat by_path{};
  struct stat by_fd{};
  return stat(path.c_str(), &by_path) == 0 && fstat(fd, &by_fd) == 0 && by_path.st_dev == by_fd.st_dev &&
         by_path.st_ino == by_fd.st_ino;
}

}  // namespace

InstanceLockHooks SystemInstanceLockHooks() { return {.pet_processes = procPetProcesses, .base_folder = cacheOrTempFolder}; }

std::string PetInstanceLockPath(std::string_view base_folder, std::string_view server_address) {
  // Sixteen hex digits are the first 8 bytes of the digest. Only outer white space is removed, so
  // a trailing slash gives another file.
  const std::string hash = base::HexEncode(base::SHA256(base::TrimSpace(server_address))).substr(0, 16);
  return (std::filesystem::path(base_folder) / "velmar" / ("desktop-pet-" + hash + ".lock")).string();
}

// The source is left with -1, so its destructor neither deletes nor closes what now belongs here.
PetInstanceLock::PetInstanceLock(PetInstanceLock&& o) noexcept
    : path_(std::exchange(o.path_, {})), fd_(std::exchange(o.fd_, -1)) {}

PetInstanceLock& PetInstanceLock::operator=(PetInstanceLock&& o) noexcept {
  if (this != &o) {
    Release();
    path_ = std::exchange(o.path_, {});
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void PetInstanceLock::Release() {
  if (fd_ < 0) return;
  if (!path_.empty()) unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

base::Result<PetInstanceLock> AcquirePetInstanceLock(std::string_view server_address,
                                                     const InstanceLockHooks& hooks) {
  const std::string address(base::TrimSpace(server_address));
  if (hooks.pet_processes && otherPetListed(hooks.pet_processes(), address)) return base::Fail(kErrPetAlreadyRunning);

  const std::string path = PetInstanceLockPath(hooks.base_folder(), address);
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return base::Fail(base::Error::WrapWithText("创建桌宠锁目录失败：" + ec.message(), base::Error::New(ec.message())));
  }
  chmod(folder.c_str(), 0700);

  // A pet releasing its lock deletes the file it held; whoever locked that old file starts over.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // No O_TRUNC: the file may be another pet's, and its record must survive a refused attempt.
    // O_CLOEXEC keeps programs executed later from inheriting the descriptor, which would hold the
    // flock after this process has ended.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      const base::Error cause = base::OSError("open", path, errno);
      return base::Fail(base::Error::WrapWithText("创建桌宠锁失败：" + cause.Text(), cause));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, since close may overwrite errno.
      const int err = errno;
      close(fd);
      if (err == EWOULDBLOCK) return base::Fail(kErrPetAlreadyRunning);
      const base::Error cause = base::OSError("flock", path, err);
      return base::Fail(base::Error::WrapWithText("创建桌宠锁失败：" + cause.Text(), cause));
    }
    // The holder may delete the file between open and flock here; the lock would then sit on a
    // nameless file while another pet locks a new one at the path.
    if (!pathNamesFile(path, fd)) {
      close(fd);
      continue;
    }
    // The mode given to open applies only to a file it creates, so one taken over gets its mode
    // here.
    fchmod(fd, 0600);
    if (auto written = writeRecord(fd, address); !written) {
      unlink(path.c_str());
      close(fd);
      return base::Fail(base::Error::WrapWithText("写入桌宠锁失败：" + written.error().Text(), written.error()));
    }
    return PetInstanceLock(path, fd);
  }
  // Eight lost races in a row are reported as another pet.
  return base::Fail(kErrPetAlreadyRunning);
}

}  // namespace velmar::pet
