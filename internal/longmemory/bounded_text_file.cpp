/*
 * Checks a file's kind and size before reading it, then checks size and content again on the bytes
 * actually read.
 */
#include "internal/longmemory/bounded_text_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/os_error.h"
#include "internal/longmemory/memory_files.h"

namespace velmar::longmemory {

base::Result<std::string> readBoundedTextFile(const std::string& path, int64_t limit) {
  struct stat info {};
  // lstat does not follow a link in the last path component, so a link fails S_ISREG even when its
  // target is a plain file.
  if (::lstat(path.c_str(), &info) != 0) return base::Fail(base::OSError("lstat", path, errno));
  if (!S_ISREG(info.st_mode) || info.st_size > limit) return base::Fail("长期记忆文件无效或过大: " + path);
  VELMAR_ASSIGN_OR_RETURN(std::string text, readWholeFile(path));
  // The file may have grown between the lookup and the read.
  if (static_cast<int64_t>(text.size()) > limit) return base::Fail("长期记忆文件无效或过大: " + path);
  if (text.find('\0') != std::string::npos) return base::Fail("长期记忆文件不是文本: " + path);
  return text;
}

}  // namespace velmar::longmemory
