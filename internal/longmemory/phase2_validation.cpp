/*
 * Checks a staging folder in a fixed order and stops at the first failure: links are deleted, then
 * MEMORY.md is examined without following a link, then the first line of memory_summary.md is
 * compared. The deletions stay done although the attempt fails, so a second check of the same
 * folder can get past that step.
 */
#include "internal/longmemory/phase2_validation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "internal/base/os_error.h"
#include "internal/longmemory/memory_files.h"

namespace velmar::longmemory {
namespace fs = std::filesystem;

base::Result<int64_t> removeMemorySymlinks(const std::string& folder) {
  int64_t removed = 0;
  VELMAR_TRY(walkTree(folder, [&](const TreeEntry& entry) -> base::Status {
    if (entry.EntryType != TreeEntry::Type::kSymlink) return base::Ok();
    if (::unlink(entry.FullPath.c_str()) != 0)
      return base::Fail(base::OSError("remove", entry.FullPath, errno));
    ++removed;
    return base::Ok();
  }));
  return removed;
}

base::Status validatePhase2Workspace(const std::string& staging) {
  VELMAR_ASSIGN_OR_RETURN(int64_t links, removeMemorySymlinks(staging));
  if (links > 0) return base::Fail("长期记忆工作区移除了 " + std::to_string(links) + " 个符号链接");

  const std::string handbook = (fs::path(staging) / "MEMORY.md").string();
  struct stat info {};
  if (::lstat(handbook.c_str(), &info) != 0) {
    return base::Fail(base::Error::Wrap("读取长期记忆文件失败", base::OSError("lstat", handbook, errno)));
  }
  if (!S_ISREG(info.st_mode)) return base::Fail("长期记忆文件不是普通文件: " + handbook);

  auto summary = readWholeFile((fs::path(staging) / "memory_summary.md").string());
  if (!summary) return base::Fail(base::Error::Wrap("读取长期记忆摘要失败", summary.error()));
  // Without a line break find returns npos and substr takes the whole text, so a file holding just
  // "v1" passes. "v1\r\n" passes too, while "v1 " does not.
  std::string_view first_line = std::string_view(*summary).substr(0, summary->find('\n'));
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  if (first_line != "v1") return base::Fail("memory_summary.md 第一行必须是 v1");
  return base::Ok();
}

}  // namespace velmar::longmemory
