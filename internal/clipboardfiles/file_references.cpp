/*
 * Turns path strings into file references by cleaning them lexically and then asking the file
 * system. Validate stops at the first rule a path breaks and reports it, while Resolve runs
 * Validate over a list, skips the refusals and uses PathKey to keep one reference for each cleaned
 * path.
 */
#include "internal/clipboardfiles/file_references.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "internal/base/path.h"
#include "internal/base/text.h"

namespace velmar::clipboardfiles {
namespace {

base::Error userError(std::string text) { return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument); }

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned. For
// "/" the result is empty.
std::string lastElement(const std::string& cleaned) { return cleaned.substr(cleaned.rfind('/') + 1); }

}  // namespace

base::Result<FileReference> Validate(std::string_view path) {
  if (base::TrimSpace(path).empty()) return base::Fail(userError("本地文件必须使用绝对路径"));
  const std::string cleaned = base::CleanPath(path);
  if (!cleaned.starts_with('/')) return base::Fail(userError("本地文件必须使用绝对路径"));
  const std::string name = lastElement(cleaned);
  struct stat st {};
  if (::stat(cleaned.c_str(), &st) != 0) {
    // ENOTDIR arises when a parent in the path is not a folder, as in "/x/a.txt/inside", so it
    // counts as nothing there.
    if (errno == ENOENT || errno == ENOTDIR) return base::Fail(userError("本地文件已被移动或删除：" + name));
    return base::Fail(userError("无法访问本地文件 " + name));
  }
  if (!S_ISREG(st.st_mode)) return base::Fail(userError("仅支持粘贴普通文件，不支持文件夹：" + name));
  return FileReference{.Path = cleaned, .Name = name, .SizeBytes = static_cast<int64_t>(st.st_size)};
}

std::string PathKey(std::string_view path) { return base::CleanPath(path); }

std::vector<FileReference> Resolve(const std::vector<std::string>& paths) {
  std::vector<FileReference> references;
  std::set<std::string, std::less<>> taken;
  for (const std::string& path : paths) {
    base::Result<FileReference> reference = Validate(path);
    // The order of the two tests matters: a refused path has no reference to read, and it must not
    // take a key.
    if (!reference || !taken.insert(PathKey(reference->Path)).second) continue;
    references.push_back(std::move(*reference));
  }
  return references;
}

}  // namespace velmar::clipboardfiles
