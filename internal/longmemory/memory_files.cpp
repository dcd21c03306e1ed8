/*
 * Reads, writes, copies, walks and deletes the files of the memory folder, turning system failures
 * into results. The recursive walk is the core: it lists a folder, sorts it, and hands each entry
 * to a visitor before going deeper. Copying a tree and clearing out leftover temporary files are
 * both visitors on that walk, so they share its order and its rule that an error from the visitor
 * ends it.
 */
#include "internal/longmemory/memory_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "internal/base/os_error.h"
#include "internal/platform/atomic_file.h"

namespace velmar::longmemory {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Owns one descriptor and closes it on every return path. It may hold the negative result of a
// failed open, which callers test through get(). Copying is barred because two owners would close
// the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failed close is reported rather than lost in the destructor.
  int Release() {
    const int rc = ::close(fd_);
    // Cleared even when the close failed, so that the destructor does not close a number the
    // system may have given to another file by then. The caller can still read errno from the
    // close.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Copies in chunks of up to 64 KiB: with full reads, 150,000 bytes take chunks of 65,536, 65,536
// and 18,928. An error part way leaves the target holding what was written so far.
base::Status copyFile(const std::string& source, const std::string& target) {
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return base::Fail(base::OSError("open", source, errno));
  FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
  if (out.get() < 0) return base::Fail(base::OSError("open", target, errno));
  // The mode given to open counts only for a new file and is cut by the umask; this sets 0600 on a
  // file that already existed as well.
  if (::fchmod(out.get(), kFileMode) != 0) return base::Fail(base::OSError("chmod", target, errno));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal arrived before any data was read, so nothing is lost by trying again.
      if (errno == EINTR) continue;
      return base::Fail(base::OSError("read", source, errno));
    }
    if (n == 0) break;
    VELMAR_TRY(platform::WriteAll(out.get(), std::string_view(buffer, static_cast<size_t>(n)), target));
  }
  if (in.Release() != 0) return base::Fail(base::OSError("close", source, errno));
  // Some file systems report a failed write only at close, so the copy counts as done only after
  // this succeeds.
  if (out.Release() != 0) return base::Fail(base::OSError("close", target, errno));
  return base::Ok();
}

TreeEntry::Type entryType(mode_t mode) {
  if (S_ISDIR(mode)) return TreeEntry::Type::kFolder;
  if (S_ISREG(mode)) return TreeEntry::Type::kFile;
  if (S_ISLNK(mode)) return TreeEntry::Type::kSymlink;
  return TreeEntry::Type::kOther;
}

TreeEntry::Type entryType(unsigned char dirent_type) {
  switch (dirent_type) {
    case DT_DIR: return TreeEntry::Type::kFolder;
    case DT_REG: return TreeEntry::Type::kFile;
    case DT_LNK: return TreeEntry::Type::kSymlink;
    // DT_UNKNOWN lands here too; the walk then replaces this answer with one from lstat.
    default: return TreeEntry::Type::kOther;
  }
}

struct FolderEntry {
  std::string name;
  unsigned char type;  // DT_UNKNOWN when the file system does not say
};

// The entries of folder, without "." and "..", as the folder reads them.
base::Result<std::vector<FolderEntry>> readFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return base::Fail(base::OSError("open", folder, errno));
  std::vector<FolderEntry> entries;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it
  // must start at zero.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({.name = std::string(name), .type = entry->d_type});
  }
  // Saved before closedir, which may overwrite errno.
  const int failure = errno;
  ::closedir(dir);
  if (failure != 0) return base::Fail(base::OSError("open", folder, failure));
  return entries;
}

// The type of each entry comes from the folder's listing, which saves a lookup per file; only a
// file system that does not give it is asked.
base::Status walkFolder(const std::string& folder, const std::string& relative,
                        const std::function<base::Status(const TreeEntry&)>& visit) {
  // The whole listing is read and the folder closed before any visit, so a visitor may delete
  // files, and deep trees do not hold a folder open per level.
  VELMAR_ASSIGN_OR_RETURN(std::vector<FolderEntry> entries, readFolder(folder));
  // Sorting is per folder, not by whole path: folder "a" and its "a/z" come before "a.md", though
  // "a.md" sorts before "a/z" as a string. Callers that need path order sort again.
  std::ranges::sort(entries, {}, &FolderEntry::name);
  for (const FolderEntry& found : entries) {
    TreeEntry entry{.RelativePath = relative.empty() ? found.name : relative + "/" + found.name,
                    .FullPath = folder + "/" + found.name,
                    .EntryType = entryType(found.type)};
    if (found.type == DT_UNKNOWN) {
      struct stat info {};
      if (::lstat(entry.FullPath.c_str(), &info) != 0)
        return base::Fail(base::OSError("lstat", entry.FullPath, errno));
      entry.EntryType = entryType(info.st_mode);
    }
    // Visiting before descending lets copyTree create a folder before its files arrive. A symbolic
    // link has its own type and is not entered, so links cannot make the walk loop.
    VELMAR_TRY(visit(entry));
    if (entry.EntryType == TreeEntry::Type::kFolder)
      VELMAR_TRY(walkFolder(entry.FullPath, entry.RelativePath, visit));
  }
  return base::Ok();
}

}  // namespace

base::Status atomicWriteFile(const std::string& path, std::string_view data) {
  // A link planted in a folder the memory agent edits is replaced, never followed out of it.
  return platform::WriteFileAtomic(
      path, data,
      {.mode = kFileMode, .replace_link = true, .temp_prefix = ".memory-", .temp_suffix = ".tmp"});
}

base::Result<std::vector<std::string>> removeLeftoverTempFiles(const std::string& root, base::Time written_before) {
  std::vector<std::string> removed;
  std::optional<base::Error> first_failure;
  base::Status walked = walkTree(root, [&](const TreeEntry& entry) -> base::Status {
    const std::string name = fs::path(entry.FullPath).filename().string();
    // These must match the prefix and suffix that atomicWriteFile passes on, or its leftovers
    // would no longer be found.
    if (entry.EntryType != TreeEntry::Type::kFile || !name.starts_with(".memory-") || !name.ends_with(".tmp")) {
      return base::Ok();
    }
    struct stat info {};
    if (::lstat(entry.FullPath.c_str(), &info) != 0) return base::Ok();  // gone meanwhile
    const base::Time modified = base::Time::FromUnix(info.st_mtim.tv_sec, static_cast<int32_t>(info.st_mtim.tv_nsec));
    // A file modified exactly at the limit stays. With a limit of 10:00:00, one from 09:59:59.5 is
    // removed and one from 10:00:00 is kept.
    if (!modified.Before(written_before)) return base::Ok();
    if (::unlink(entry.FullPath.c_str()) != 0) {
      // Only the first failure is kept, and the visitor still reports success so that the walk
      // goes on to the other files.
      if (!first_failure) first_failure = base::OSError("remove", entry.FullPath, errno);
      return base::Ok();
    }
    removed.push_back(entry.FullPath);
    return base::Ok();
  });
  if (!walked) return base::Fail(walked.error());
  // A failure returns no list, even though some files may already have been removed.
  if (first_failure) return base::Fail(*first_failure);
  return removed;
}

bool directoryExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

base::Result<std::string> readWholeFile(const std::string& path) {
  auto content = platform::ReadFileIfExists(path);
  if (!content) return base::Fail(content.error());
  // An absent file arrives as an empty optional, not as an error, and is turned into the usual "no
  // such file" error here.
  if (!*content) return base::Fail(base::OSError("open", path, ENOENT));
  return std::move(**content);
}

base::Status makePrivateFolder(const std::string& path) {
  VELMAR_TRY(platform::MakeDirectories(path, kFolderMode));
  if (::chmod(path.c_str(), kFolderMode) != 0) return base::Fail(base::OSError("chmod", path, errno));
  return base::Ok();
}

base::Status removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return base::Fail(base::OSError("remove", path, ec.value()));
  return base::Ok();
}

base::Status walkTree(const std::string& folder, const std::function<base::Status(const TreeEntry&)>& visit) {
  // Trailing slashes are cut so that full paths join cleanly: "/m/gen//" gives "/m/gen/a.md". A
  // lone "/" is kept.
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return walkFolder(root, "", visit);
}

base::Error symlinkRefused(const std::string& path) {
  return base::Error::New("长期记忆工作区不允许符号链接: " + path);
}

base::Status copyTree(const std::string& source, const std::string& target) {
  return walkTree(source, [&](const TreeEntry& entry) -> base::Status {
    // The relative path never starts with a slash; an absolute one would replace target in this
    // join instead of extending it.
    const std::string to = (fs::path(target) / entry.RelativePath).string();
    switch (entry.EntryType) {
      case TreeEntry::Type::kSymlink: return base::Fail(symlinkRefused(entry.FullPath));
      case TreeEntry::Type::kFolder: return makePrivateFolder(to);
      case TreeEntry::Type::kFile: return copyFile(entry.FullPath, to);
      case TreeEntry::Type::kOther: return base::Ok();  // a socket or pipe is no memory file
    }
    return base::Ok();
  });
}

}  // namespace velmar::longmemory
