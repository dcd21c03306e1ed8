// The read-only file tree carried inside the executable: the built-in positions, prompt sections,
// skills and team templates (folders bundled_agents, bundled_prompts, bundled_skills, bundled_teams)
// and the appearance manifest (appearance_manifest.json).
//
// Paths are relative, "/"-separated, without "." or ".." elements; "." (or "") names the root.
// Bundled() is the program's own tree; tests build trees of their own with FromFiles.
//
// Errors: ReadFile and ReadDir return an error wrapping kErrNotExist when nothing exists at the
// path (or the path names a folder where a file is wanted, and the reverse), and kErrInvalid for a
// path that is not in the form above.
//
// Thread-safety: an EmbeddedFS never changes after it is built; any thread may read it at any time.
// The bytes of Bundled() live for the whole process.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/result.h"

namespace velmar::resources {

// One file of a table written by cmake/embed_files.cmake.
struct EmbeddedFileEntry {
  const char* Path;
  const char* Begin;
  const char* End;
};

// The generated table of the program's own files.
std::span<const EmbeddedFileEntry> BundledFileTable();

extern const base::Error kErrNotExist;  // "file does not exist"; kNotFound
extern const base::Error kErrInvalid;   // "invalid argument"; kInvalidArgument

struct DirEntry {
  std::string Name;
  bool IsDir = false;

  bool operator==(const DirEntry&) const = default;
};

class EmbeddedFS {
 public:
  // A tree over a generated table; the bytes are not copied and must outlive the tree.
  explicit EmbeddedFS(std::span<const EmbeddedFileEntry> table);
  // A tree that owns copies of the given path → content pairs.
  static EmbeddedFS FromFiles(std::map<std::string, std::string> files);

  // The content of the file at path.
  base::Result<std::string_view> ReadFile(std::string_view path) const;
  // The entries directly inside the folder, sorted by name in byte order.
  base::Result<std::vector<DirEntry>> ReadDir(std::string_view path) const;
  bool IsDir(std::string_view path) const;

  // Every file path below the folder, sub-folders included, in byte order; empty when the folder
  // does not exist.
  std::vector<std::string> WalkFiles(std::string_view root) const;

 private:
  EmbeddedFS() = default;
  void Add(std::string path, std::string_view content);

  std::shared_ptr<const std::map<std::string, std::string>> owned_;
  std::map<std::string, std::string_view, std::less<>> files_;
  std::set<std::string, std::less<>> dirs_;  // every folder that holds a file, "." included
};

// The program's own embedded tree.
const EmbeddedFS& Bundled();

}  // namespace velmar::resources
