#include "internal/tools/shell/shell_spill_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "internal/base/os_error.h"
#include "internal/logging/attr.h"
#include "internal/logging/logger.h"
#include "internal/platform/atomic_file.h"

namespace velmar::tools::shell {
namespace {

constexpr auto kSpillFileLifetime = std::chrono::hours(24);

bool IsSpillFileName(std::string_view name) {
  return name.size() > kShellSpillPrefix.size() + kShellSpillSuffix.size() && name.starts_with(kShellSpillPrefix) &&
         name.ends_with(kShellSpillSuffix);
}

struct SpillFile {
  std::string Path;
  uint64_t Size = 0;
  base::Time Modified;
};

// The spill files of folder, in no particular order.
base::Result<std::vector<SpillFile>> SpillFiles(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (dir == nullptr) return base::Fail(base::OSError("open", folder, errno));
  std::vector<SpillFile> files;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsSpillFileName(entry->d_name)) continue;
    std::string path = folder + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    files.push_back({std::move(path), static_cast<uint64_t>(st.st_size), platform::FileModificationTime(st)});
  }
  return files;
}

// Removes each of files; the paths removed, or the first failure once all were tried.
base::Result<std::vector<std::string>> RemoveSpillFiles(const std::vector<SpillFile>& files) {
  std::vector<std::string> removed;
  std::optional<base::Error> first_failure;
  for (const SpillFile& file : files) {
    if (::unlink(file.Path.c_str()) == 0 || errno == ENOENT) {
      removed.push_back(file.Path);
    } else if (!first_failure) {
      first_failure = base::OSError("remove", file.Path, errno);
    }
  }
  if (first_failure) return base::Fail(*first_failure);
  return removed;
}

// removeOldestShellSpillFiles, leaving the file at keep (if any) out of the count.
base::Result<std::vector<std::string>> MakeRoom(const std::string& folder, uint64_t room, uint64_t total,
                                                const std::string& keep) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<SpillFile> files, SpillFiles(folder));
  std::erase_if(files, [&keep](const SpillFile& file) { return file.Path == keep; });
  std::ranges::sort(files, [](const SpillFile& a, const SpillFile& b) {
    if (a.Modified.Before(b.Modified)) return true;
    return !b.Modified.Before(a.Modified) && a.Path < b.Path;
  });
  uint64_t kept = room;
  for (const SpillFile& file : files) kept += file.Size;
  size_t oldest = 0;
  while (kept > total && oldest < files.size()) kept -= files[oldest++].Size;
  files.resize(oldest);
  return RemoveSpillFiles(files);
}

}  // namespace

std::string shellSpillFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

base::Result<std::pair<int, std::string>> createShellSpillFile(const std::string& folder,
                                                               uint64_t size_bound) {
  std::string path = folder + "/" + std::string(kShellSpillPrefix) + "XXXXXX" + std::string(kShellSpillSuffix);
  // mkostemps creates the file 0600 whatever the umask asks for beyond that.
  const int fd = ::mkostemps(path.data(), static_cast<int>(kShellSpillSuffix.size()), O_CLOEXEC);
  if (fd < 0) {
    return base::Fail(base::OSError(
        "open", folder + "/" + std::string(kShellSpillPrefix) + "*" + std::string(kShellSpillSuffix), errno));
  }
  auto room = MakeRoom(folder, size_bound, kShellSpillTotalLimit, path);
  if (!room) {
    ::close(fd);
    ::unlink(path.c_str());
    return base::Fail(room.error());
  }
  return std::pair{fd, std::move(path)};
}

base::Result<std::vector<std::string>> removeShellSpillFilesOlderThan(const std::string& folder, base::Time cutoff) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<SpillFile> files, SpillFiles(folder));
  std::erase_if(files, [cutoff](const SpillFile& file) { return !file.Modified.Before(cutoff); });
  return RemoveSpillFiles(files);
}

base::Result<std::vector<std::string>> removeOldestShellSpillFiles(const std::string& folder, uint64_t room,
                                                                   uint64_t total) {
  return MakeRoom(folder, room, total, "");
}

void RemoveStaleShellSpillFiles(const logging::Logger& log, const base::Clock& clock) {
  const std::string folder = shellSpillFolder();
  auto removed = removeShellSpillFilesOlderThan(folder, clock.Now().Add(-kSpillFileLifetime));
  if (!removed) {
    log.Warn("清理过期的命令输出文件失败", logging::ErrorAttr(removed.error()));
    return;
  }
  for (const std::string& path : *removed) log.Info("已删除过期的命令输出文件", {{"path", path}});
}

}  // namespace velmar::tools::shell
