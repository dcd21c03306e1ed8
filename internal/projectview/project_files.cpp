/*
 * Reads the start of a file for its preview and lists a folder with type, size and time of each
 * entry. The preview takes at most one byte more than the limit, cuts to the limit and then
 * decides between text and binary. The listing builds its entries through projectFileInfo, so both
 * views describe files alike, and sorts them at the end.
 */
#include "internal/projectview/project_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::projectview {
namespace {

base::Time ModTime(const struct stat& st) { return base::Time::FromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec)); }

// Reads until max bytes are in or the file ends.
base::Status ReadUpTo(int fd, size_t max, const std::string& path, std::string& out) {
  // The buffer gets its full size first because read writes straight into it; each way out cuts it
  // back to the bytes that arrived. The loop is needed since one read may return fewer bytes than
  // asked.
  out.resize(max);
  size_t got = 0;
  while (got < max) {
    const ssize_t n = ::read(fd, out.data() + got, max - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, as later calls may change errno.
      const int err = errno;
      out.resize(got);
      if (got > 0) return base::Ok();  // what was read is shown
      return base::Fail(base::OSError("read", path, err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return base::Ok();
}

}  // namespace

base::Result<ProjectFilePreview> readProjectFilePreview(const std::string& path) {
  // O_NONBLOCK lets a pipe without a writer open at once; O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::Fail(base::OSError("open", path, errno));
  std::string bytes;
  // The extra byte tells a file of exactly 262,144 bytes (not truncated) from a longer one.
  const base::Status read = ReadUpTo(fd, kProjectPreviewLimit + 1, path, bytes);
  ::close(fd);
  // Looked at after the close, so a failed read leaves no descriptor open.
  VELMAR_TRY(read);

  ProjectFilePreview preview;
  if (bytes.size() > kProjectPreviewLimit) {
    preview.Truncated = true;
    bytes.resize(kProjectPreviewLimit);
    // With 262,143 letters and then a three-byte character, the cut keeps one byte of that
    // character; dropping it leaves 262,143 valid bytes.
    bytes.resize(bytes.size() - base::utf8::IncompleteTailLength(bytes));
  }
  if (bytes.find('\0') != std::string::npos || !base::utf8::Valid(bytes)) {
    preview.Binary = true;
  } else {
    preview.Text = std::move(bytes);
  }
  return preview;
}

ProjectFilePayload projectFileInfo(const std::string& rel, const struct stat& st) {
  const bool folder = S_ISDIR(st.st_mode);
  return ProjectFilePayload{.Path = rel,
                            .Type = folder ? "directory" : "file",
                            .Size = folder ? 0 : static_cast<int64_t>(st.st_size),
                            .ModifiedAt = ModTime(st)};
}

base::Result<std::vector<ProjectFileEntry>> listProjectDirectory(const std::string& folder_abs,
                                                                 const std::string& folder_rel) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_abs.c_str()), &::closedir);
  if (!dir) return base::Fail(base::OSError("open", folder_abs, errno));
  std::vector<ProjectFileEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error; errno, cleared beforehand, tells
    // which.
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    if (d == nullptr) {
      if (errno != 0) return base::Fail(base::OSError("readdirent", folder_abs, errno));
      break;
    }
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string abs = folder_abs + "/" + name;
    // lstat describes a link itself, so a link to a folder is listed as "file".
    if (::lstat(abs.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return base::Fail(base::OSError("lstat", abs, errno));
    }
    const ProjectFilePayload info = projectFileInfo(folder_rel == "." ? name : folder_rel + "/" + name, st);
    entries.push_back({.Name = name, .Path = info.Path, .Type = info.Type, .Size = info.Size, .ModifiedAt = info.ModifiedAt});
  }
  std::sort(entries.begin(), entries.end(), [](const ProjectFileEntry& a, const ProjectFileEntry& b) {
    const bool a_dir = a.Type == "directory";
    const bool b_dir = b.Type == "directory";
    if (a_dir != b_dir) return a_dir;
    const std::string a_lower = base::ToLowerASCII(a.Name);
    const std::string b_lower = base::ToLowerASCII(b.Name);
    if (a_lower != b_lower) return a_lower < b_lower;
    // "A.txt" and "a.txt" are equal in lower case; the byte order decides, so the result does not
    // hang on the order readdir gives.
    return a.Name < b.Name;
  });
  return entries;
}

}  // namespace velmar::projectview
