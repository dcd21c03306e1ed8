#include "internal/platform/atomic_file.h"

#include "internal/base/os_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace velmar::platform {

const base::Error kErrFileExists = base::Error::Sentinel("file exists", base::ErrorKind::kAlreadyExists);

namespace {

// Removes the temporary file on every way out that did not rename it.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd_ = -1;
  std::string path_;
};

// The file a write to path lands in: path itself, or what a symbolic link there points to.
std::filesystem::path WriteTarget(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p(path);
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) return p;
  std::filesystem::path resolved = std::filesystem::canonical(p, ec);
  if (!ec) return resolved;
  // A dangling link: write where it points.
  std::filesystem::path link = std::filesystem::read_symlink(p, ec);
  if (ec) return p;
  return link.is_absolute() ? link : p.parent_path() / link;
}

// What the temporary files of a write to target are named, up to their random part.
std::string TempFilePrefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".tmp-";
}

base::Error FileExists(const std::string& path) {
  return base::Error::WrapWithText(base::OSError("open", path, EEXIST).Text(), kErrFileExists);
}

// Moves the complete temporary file to target without replacing anything there. File systems
// without RENAME_NOREPLACE get a hard link, which fails the same way on an existing name.
base::Status RenameNoReplace(const std::string& temp, const std::string& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return base::Ok();
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    if (::link(temp.c_str(), target.c_str()) == 0) {
      ::unlink(temp.c_str());
      return base::Ok();
    }
    err = errno;
  }
  if (err == EEXIST) return base::Fail(FileExists(target));
  return base::Fail(base::OSError("rename", target, err));
}

// The permission bits the new file gets: those of the file it replaces when asked to keep them.
mode_t NewFileMode(const std::filesystem::path& target, const AtomicWriteOptions& options) {
  struct stat st {};
  if (options.keep_existing_mode && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    return st.st_mode & 07777;
  }
  return options.mode;
}

}  // namespace

base::Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::OSError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return base::Fail(base::OSError("open", path, errno));
  }
  std::string data;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return base::Fail(base::OSError("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(data));
}

base::Time FileModificationTime(const struct stat& st) {
  return base::Time::FromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
}

base::Status MakeDirectories(const std::string& dir, mode_t mode) {
  if (dir.empty()) return base::Ok();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::OSError("mkdir", dir, ENOTDIR));
  }
  const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
  if (!parent.empty() && parent.string() != dir) VELMAR_TRY(MakeDirectories(parent.string(), mode));
  if (::mkdir(dir.c_str(), mode) != 0) {
    const int err = errno;
    // Lost a race with another creator, or dir ended in "." or "..": fine if a folder is there now.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::OSError("mkdir", dir, err));
  }
  return base::Ok();
}

base::Status WriteFileAtomic(const std::string& path, std::string_view data,
                             const AtomicWriteOptions& options) {
  const std::filesystem::path target =
      options.no_replace || options.replace_link ? std::filesystem::path(path) : WriteTarget(path);
  struct stat existing {};
  if (options.no_replace && ::lstat(target.c_str(), &existing) == 0) return base::Fail(FileExists(target));
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = options.temp_prefix.empty() ? TempFilePrefix(target) : options.temp_prefix;
  std::string pattern = (dir / (prefix + "XXXXXX" + options.temp_suffix)).string();

  const int fd = ::mkostemps(pattern.data(), static_cast<int>(options.temp_suffix.size()), O_CLOEXEC);
  if (fd < 0) return base::Fail(base::OSError("open", pattern, errno));
  TempFile temp(pattern);
  temp.fd_ = fd;

  if (::fchmod(fd, NewFileMode(target, options)) != 0) return base::Fail(base::OSError("chmod", temp.path_, errno));
  VELMAR_TRY(WriteAll(fd, data, temp.path_));
  if (::fsync(fd) != 0) return base::Fail(base::OSError("sync", temp.path_, errno));
  const int closed = ::close(fd);
  temp.fd_ = -1;
  if (closed != 0) return base::Fail(base::OSError("close", temp.path_, errno));

  if (options.before_rename) VELMAR_TRY(options.before_rename(temp.path_));

  if (options.no_replace) {
    VELMAR_TRY(RenameNoReplace(temp.path_, target.string()));
  } else if (::rename(temp.path_.c_str(), target.c_str()) != 0) {
    return base::Fail(base::OSError("rename", target.string(), errno));
  }
  temp.path_.clear();  // it is the target now

  // Make the rename itself durable. A folder that cannot be synced (some file systems refuse)
  // still holds the new file; the data is already on disk.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
  return base::Ok();
}

base::Result<std::vector<std::string>> RemoveLeftoverTempFiles(const std::string& path, base::Time written_before) {
  const std::filesystem::path target = WriteTarget(path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = TempFilePrefix(target);
  std::vector<std::string> removed;
  std::optional<base::Error> first_error;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return removed;
    return base::Fail(base::OSError("open", dir.string(), ec.value()));
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const std::string leftover = it->path().string();
    struct stat st {};
    if (::lstat(leftover.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const base::Time modified = base::Time::FromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
    if (!modified.Before(written_before)) continue;
    if (::unlink(leftover.c_str()) == 0) {
      removed.push_back(leftover);
    } else if (errno != ENOENT && !first_error) {
      first_error = base::OSError("remove", leftover, errno);
    }
  }
  if (ec && !first_error) first_error = base::OSError("read", dir.string(), ec.value());
  if (first_error) return base::Fail(*first_error);
  return removed;
}

}  // namespace velmar::platform
