/*
 * Rereads an installed plugin's files and compares their SHA-256 values with the recorded ones.
 * The check is a chain: the caller's digest vouches for checksums.json, and that list then vouches
 * for the files it names. The first mismatch, unreadable file or invalid path ends it with an
 * error. Nothing is cached, so each call reads the listed files again.
 */
#include "internal/plugins/installed_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/plugins/package_paths.h"
#include "internal/plugins/package_verification.h"

namespace velmar::plugins {
namespace {

constexpr size_t kRootFileReadLimit = 1'048'576;

// A regular file's content, the file itself not a symbolic link; more than limit bytes fails.
base::Result<std::string> readRegularFile(const std::string& path, size_t limit) {
  // With O_NOFOLLOW the open itself fails when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::OSError("open", path, errno));
  struct stat st {};
  std::string content;
  base::Status read_all = base::Ok();
  // fstat asks about the descriptor already open, so the file checked is the file read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    read_all = base::Fail(base::Error::New(path + " is not a regular file"));
  }
  char buffer[64 * 1024];
  // Failures are kept in read_all instead of returned, so that the descriptor is closed first. A
  // read interrupted by a signal is repeated, and 0 bytes means the end of the file.
  while (read_all) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_all = base::Fail(base::OSError("read", path, errno));
    if (n <= 0) break;
    content.append(buffer, static_cast<size_t>(n));
    // Exactly limit bytes pass. The check follows each append, so content exceeds limit by one
    // buffer at most.
    if (content.size() > limit) read_all = base::Fail(base::Error::New(path + " is too large"));
  }
  ::close(fd);
  if (!read_all) return base::Fail(read_all.error());
  return content;
}

}  // namespace

base::Status verifyInstalledFiles(const std::string& folder, std::string_view digest) {
  const std::filesystem::path root(folder);
  VELMAR_ASSIGN_OR_RETURN(std::string checksums,
                          readRegularFile((root / "checksums.json").string(), kRootFileReadLimit));
  // Compared before parsing, so that only the list recorded at installation decides which paths
  // are opened below.
  if (base::HexEncode(base::SHA256(checksums)) != base::ToLowerASCII(base::TrimSpace(digest))) {
    return base::Fail(base::Error::New("checksums.json is not the one installed"));
  }
  VELMAR_ASSIGN_OR_RETURN(auto listed, parseChecksumList(checksums));
  for (const ChecksumFile& file : listed) {
    VELMAR_ASSIGN_OR_RETURN(std::string path, cleanPackagePath(file.Path));
    VELMAR_ASSIGN_OR_RETURN(std::string content, readRegularFile((root / path).string(), kMaxPackageBytes));
    if (base::HexEncode(base::SHA256(content)) != base::ToLowerASCII(file.SHA256)) {
      return base::Fail(base::Error::New(path + " differs from the signed file"));
    }
  }
  return base::Ok();
}

}  // namespace velmar::plugins
