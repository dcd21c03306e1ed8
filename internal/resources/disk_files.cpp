/*
 * Provides path handling and disk reading for POSIX systems. The path functions work on text alone
 * and build on CleanPath, so they neither need the path to exist nor resolve symbolic links. The
 * reading functions return either the complete result or an error naming the operation, the path
 * and the system's reason.
 */
#include "internal/resources/disk_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmar::resources {
namespace {

// Takes the error number as an argument because building the message could itself change errno.
base::Error OsError(std::string_view op, std::string_view path, int err) {
  return base::Error::New(std::string(op) + " " + std::string(path) + ": " + std::strerror(err));
}

}  // namespace

// For example "a/./b//../c" becomes "a/c", "/../x" becomes "/x", and "../x" stays as it is.
std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view elem = path.substr(start, slash - start);
    start = slash + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." removes the name before it. With nothing left to remove, it is kept in a relative
      // path and dropped at the root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  // Gives an empty string when all elements are empty, where CleanPath would give ".". A later
  // element with a leading slash does not restart the path: "a" and "/b" join to "a/b".
  return joined.empty() ? "" : CleanPath(joined);
}

std::string DirName(std::string_view path) {
  const std::string clean = CleanPath(path);
  const size_t slash = clean.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return clean.substr(0, slash);
}

// Trailing slashes are cleaned away first, so "a/b/" gives "b"; an empty path gives ".".
std::string BaseName(std::string_view path) {
  const std::string clean = CleanPath(path);
  if (clean == "/") return clean;
  const size_t slash = clean.rfind('/');
  return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

bool IsAbsPath(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder here, while ReadDiskDir
  // lists the same link with is_dir false.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

base::Result<std::string> ReadDiskFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return base::Fail(OsError("open", path, errno));
  std::string content;
  char buf[16 * 1024];
  while (true) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    content.append(buf, n);
    // A short read means end of file or an error; ferror below tells which.
    if (n < sizeof buf) break;
  }
  // Saved before fclose, which may overwrite errno.
  const int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  // Reading a folder opens fine and fails here with EISDIR.
  if (err != 0) return base::Fail(OsError("read", path, err));
  return content;
}

base::Result<std::vector<DirEntry>> ReadDiskDir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return base::Fail(OsError("open", path, errno));
  std::vector<DirEntry> out;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = false;
    if (e->d_type == DT_DIR) {
      is_dir = true;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      const std::string full = path + "/" + name;
      is_dir = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({name, is_dir});
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return base::Fail(OsError("readdirent", path, err));
  // readdir promises no order, so sorting by name makes the listing repeatable.
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return out;
}

}  // namespace velmar::resources
