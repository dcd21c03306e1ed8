// The file operations of the memory folder. Memory holds the company's private history, so every
// folder made here is 0700 and every file 0600, whatever the umask.
//
// Errors read like the operating system's ("open /a/b: no such file or directory"), apart from the
// symbolic-link refusal of copyTree.
// Thread-safety: the functions keep no state.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::longmemory {

// Writes data to path through a temporary file ".memory-<random>.tmp" in the same folder, flushed
// to disk and renamed over the target, so a reader sees the old file or the new one whole. A
// symbolic link at path is replaced, not followed. The temporary file never outlives the call.
base::Status atomicWriteFile(const std::string& path, std::string_view data);

// Removes the temporary files of atomicWriteFile (".memory-*.tmp") below root that were last
// modified before written_before: what a write killed half-way left behind (a younger one may be
// the write another process is making). Returns the paths removed; the first failure (of reading a
// folder or removing a file) is returned after the rest were tried.
base::Result<std::vector<std::string>> removeLeftoverTempFiles(const std::string& root, base::Time written_before);

// Whether path exists and is a folder (a link to one counts).
bool directoryExists(const std::string& path);

// The whole content of the file at path.
base::Result<std::string> readWholeFile(const std::string& path);

// Makes the folder (and its missing parents) private; an existing folder is made private too.
base::Status makePrivateFolder(const std::string& path);

// Deletes path with everything below it; a missing path is no error.
base::Status removeTree(const std::string& path);

// One entry of a tree walk: its path relative to the walked folder, with "/" separators.
struct TreeEntry {
  enum class Type { kFolder, kFile, kSymlink, kOther };
  std::string RelativePath;
  std::string FullPath;
  Type EntryType;
};
// Visits everything below folder (not folder itself) in lexical order, a folder before what it
// holds; the walk stops at the first error of visit, which is returned.
base::Status walkTree(const std::string& folder, const std::function<base::Status(const TreeEntry&)>& visit);

// The error of a symbolic link found in the memory workspace: "长期记忆工作区不允许符号链接: <path>".
base::Error symlinkRefused(const std::string& path);

// Copies the tree below source into target (which must exist): folders made private, files copied
// byte for byte (created or truncated, 0600). A symbolic link fails with symlinkRefused(its path).
base::Status copyTree(const std::string& source, const std::string& target);

}  // namespace velmar::longmemory
