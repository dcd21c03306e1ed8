/*
 * Prepares the place of the database before it is used: a missing folder or file is created for
 * its owner alone, while one that exists and is open to others only causes a warning in the log.
 * Failures to create or examine the database file are returned to the caller.
 */
#include "internal/store/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "internal/base/os_error.h"
#include "internal/platform/atomic_file.h"

namespace velmar::store {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

std::string OctalMode(mode_t mode) {
  char buf[8];
  // Keeps the permission and special bits without the file type; a regular file with mode 0644
  // gives "0644".
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

// Warns when path exists and group or others have any permission on it.
void WarnIfOpenToOthers(const std::string& path, const logging::Logger& log) {
  struct stat st {};
  // A path that cannot be examined is passed over, which covers log files that do not exist yet.
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & kOthersBits) == 0) return;
  log.Warn("状态文件可被其他用户访问", {{"path", path}, {"mode", OctalMode(st.st_mode)}});
}

// Creates an empty file with kFileMode exactly (fchmod: the umask may take bits away, never add);
// one that appeared meanwhile is left alone.
base::Status CreatePrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    if (errno == EEXIST) return base::Ok();
    return base::Fail(base::OSError("open", path, errno));
  }
  // errno is saved at once, because close may overwrite it.
  const int chmod_failed = ::fchmod(fd, kFileMode) != 0 ? errno : 0;
  ::close(fd);
  if (chmod_failed != 0) return base::Fail(base::OSError("chmod", path, chmod_failed));
  return base::Ok();
}

}  // namespace

base::Status prepareStateFiles(const std::string& db_path, const logging::Logger& log) {
  const std::string folder = std::filesystem::path(db_path).parent_path().string();
  if (!folder.empty()) {
    struct stat st {};
    // Noted before the folders are made, since afterwards the folder exists in either case.
    const bool existed = ::stat(folder.c_str(), &st) == 0;
    VELMAR_TRY(platform::MakeDirectories(folder, kFolderMode));
    if (existed) WarnIfOpenToOthers(folder, log);
  }

  struct stat st {};
  if (::stat(db_path.c_str(), &st) != 0) {
    if (errno != ENOENT) return base::Fail(base::OSError("stat", db_path, errno));
    return CreatePrivateFile(db_path);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) WarnIfOpenToOthers(db_path + suffix, log);
  return base::Ok();
}

}  // namespace velmar::store
