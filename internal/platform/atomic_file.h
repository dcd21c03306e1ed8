// Writing files that users own so that a crash never leaves half a file: the new content goes to
// a temporary file in the same folder, is flushed to disk, and then takes the place of the old file
// in one rename. A reader (or the next start of the program) sees the whole old file or the whole
// new one, never a mix; a crash may at most leave a stray temporary file ".<name>.tmp-XXXXXX"
// beside it, which nothing reads and RemoveLeftoverTempFiles clears away.
//
// Errors read like the operating system's: "open /a/b: permission denied", "mkdir /a: not a
// directory".
// Thread-safety: the functions keep no state; two writers of the same path race as two renames do
// (the last one wins, each file whole).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::platform {

// "file exists": the identity of a create (AtomicWriteOptions::no_replace) that found something at
// its path; the error reads "open <path>: file exists"; kAlreadyExists.
extern const base::Error kErrFileExists;

struct AtomicWriteOptions {
  mode_t mode = 0600;  // the new file's mode, whatever the umask
  // When the file already exists, it keeps its own permission bits and `mode` serves only a new one.
  bool keep_existing_mode = false;
  // Create only: the file appears whole or not at all, and never replaces anything. A file, folder
  // or symbolic link (dangling or not, and not followed) at path fails with kErrFileExists.
  bool no_replace = false;
  // A symbolic link at path is itself replaced by the new file, not followed: for folders others may
  // fill with links, where following one would write outside the folder.
  bool replace_link = false;
  // The temporary file's name is temp_prefix, a random part, then temp_suffix. An empty prefix
  // gives ".<name>.tmp-", the name RemoveLeftoverTempFiles looks for; a writer that sweeps its
  // folders for leftovers itself names its temporary files its own way.
  std::string temp_prefix;
  std::string temp_suffix;
  // A seam for tests: runs once the temporary file is complete and on disk, just before it replaces
  // the target. An error stops the write there, as a crash would: the target keeps its old content
  // and the temporary file is removed.
  std::function<base::Status(const std::string& temp_path)> before_rename;
};

// Replaces the file at path with data as described above. A symbolic link at path is followed, so
// the file it points to is the one replaced (except with no_replace or replace_link). The folder
// must exist; the folder's entry is flushed to disk after the rename where the file system allows.
base::Status WriteFileAtomic(const std::string& path, std::string_view data,
                             const AtomicWriteOptions& options = {});

// Removes the temporary files that interrupted writes of WriteFileAtomic left beside path (those
// named ".<name>.tmp-*" in the folder the write lands in, name being that file's name), which may
// hold a secret the finished file no longer has. Meant for start-up, before the program's own
// writes begin. Only files last modified before written_before go: a younger one may be the write
// another process is making at this moment. Other files and folders stay; a missing folder removes
// nothing. Returns the paths removed; an error names the first file that could not be removed or
// the folder that could not be read, and the rest are still tried.
base::Result<std::vector<std::string>> RemoveLeftoverTempFiles(const std::string& path, base::Time written_before);

// Creates dir and its missing ancestors with the given mode (less the umask); an existing folder
// is fine, an existing file in the way is an error.
base::Status MakeDirectories(const std::string& dir, mode_t mode);

// Writes all of data to the open descriptor fd (retrying short writes); path names it in errors.
base::Status WriteAll(int fd, std::string_view data, const std::string& path);

// The whole content of the file at path, or nullopt when there is no such file.
base::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path);

// The modification time of a file's information, in UTC.
base::Time FileModificationTime(const struct stat& st);

}  // namespace velmar::platform
