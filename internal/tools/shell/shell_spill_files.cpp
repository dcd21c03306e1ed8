#include "internal/tools/shell/shell_spill_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

std::string shellSpillFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

base::Result<std::pair<int, std::string>> createShellSpillFile(const std::string& folder) {
  std::string path = folder + "/" + std::string(kShellSpillPrefix) + "XXXXXX" + std::string(kShellSpillSuffix);
  // mkostemps creates the file 0600 whatever the umask asks for beyond that.
  const int fd = ::mkostemps(path.data(), static_cast<int>(kShellSpillSuffix.size()), O_CLOEXEC);
  if (fd < 0) {
    return base::Fail(base::OSError(
        "open", folder + "/" + std::string(kShellSpillPrefix) + "*" + std::string(kShellSpillSuffix), errno));
  }
  return std::pair{fd, std::move(path)};
}

base::Result<std::vector<std::string>> removeShellSpillFilesOlderThan(const std::string& folder, base::Time cutoff) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (dir == nullptr) return base::Fail(base::OSError("open", folder, errno));
  std::vector<std::string> removed;
  std::optional<base::Error> first_failure;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsSpillFileName(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!platform::FileModificationTime(st).Before(cutoff)) continue;
    if (::unlink(path.c_str()) == 0) {
      removed.push_back(path);
    } else if (!first_failure) {
      first_failure = base::OSError("remove", path, errno);
    }
  }
  if (first_failure) return base::Fail(*first_failure);
  return removed;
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
