/*
 * Keeps a file tree in memory as two sorted containers, files_ mapping full paths to contents and
 * dirs_ holding folder paths, and answers queries from them. Both ways of building a tree go
 * through Add, which derives the folders from the file paths, so a folder exists only because some
 * file lies below it. Queries pass their path through Normalize first and then look it up or scan
 * a key range. Contents are held as views, into the caller's table or into the map kept alive by
 * owned_.
 */
#include "internal/resources/embedded_files.h"

#include <utility>

namespace velmar::resources {

const base::Error kErrNotExist = base::Error::Sentinel("file does not exist", base::ErrorKind::kNotFound);
const base::Error kErrInvalid = base::Error::Sentinel("invalid argument", base::ErrorKind::kInvalidArgument);

namespace {

// A leading, trailing or doubled slash shows up as an empty element, so "/a", "a/" and "a//b" are
// all refused by the one test in the loop.
bool ValidPath(std::string_view path) {
  if (path == ".") return true;
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view elem = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The root as "." and every other path unchanged; nullopt for a malformed path.
std::optional<std::string_view> Normalize(std::string_view path) {
  if (path.empty()) return ".";
  if (!ValidPath(path)) return std::nullopt;
  return path;
}

std::string_view Parent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash);
}

base::Error PathError(std::string_view op, std::string_view path, const base::Error& cause) {
  return base::Error::Wrap(std::string(op) + " " + std::string(path), cause);
}

}  // namespace

EmbeddedFS::EmbeddedFS(std::span<const EmbeddedFileEntry> table) {
  dirs_.insert(".");
  for (const EmbeddedFileEntry& e : table) Add(e.Path, std::string_view(e.Begin, size_t(e.End - e.Begin)));
}

EmbeddedFS EmbeddedFS::FromFiles(std::map<std::string, std::string> files) {
  EmbeddedFS fs;
  fs.dirs_.insert(".");
  // The map reaches its final, shared place before Add takes views of its strings. The views
  // therefore stay valid when fs is moved or copied, because the copies share owned_.
  auto owned = std::make_shared<const std::map<std::string, std::string>>(std::move(files));
  for (const auto& [path, content] : *owned) fs.Add(path, content);
  fs.owned_ = std::move(owned);
  return fs;
}

void EmbeddedFS::Add(std::string path, std::string_view content) {
  if (!ValidPath(path) || path == ".") return;
  // For "b/sub/deep/x.txt" this adds "b/sub/deep", "b/sub" and "b". It has to run before the next
  // statement, since dir is a view into path, which is then moved away.
  for (std::string_view dir = Parent(path); dir != "."; dir = Parent(dir)) dirs_.insert(std::string(dir));
  // emplace keeps the first content when a path occurs twice.
  files_.emplace(std::move(path), content);
}

base::Result<std::string_view> EmbeddedFS::ReadFile(std::string_view path) const {
  const auto p = Normalize(path);
  if (!p) return base::Fail(PathError("open", path, kErrInvalid));
  if (auto it = files_.find(*p); it != files_.end()) return it->second;
  return base::Fail(PathError("open", path, kErrNotExist));
}

bool EmbeddedFS::IsDir(std::string_view path) const {
  const auto p = Normalize(path);
  return p && dirs_.contains(*p);
}

base::Result<std::vector<DirEntry>> EmbeddedFS::ReadDir(std::string_view path) const {
  const auto p = Normalize(path);
  if (!p) return base::Fail(PathError("open", path, kErrInvalid));
  if (!dirs_.contains(*p)) return base::Fail(PathError("open", path, kErrNotExist));
  // The trailing slash keeps "b" from also matching a sibling such as "bc/x.md"; the root's empty
  // prefix matches every file.
  const std::string prefix = *p == "." ? "" : std::string(*p) + "/";
  std::map<std::string, bool> entries;  // name → folder
  auto collect = [&](const std::string& full) {
    if (!full.starts_with(prefix) || full.size() == prefix.size() || full == ".") return;
    const std::string_view rest = std::string_view(full).substr(prefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      entries.emplace(std::string(rest), false);
    } else {
      // Assignment, unlike the emplace above, overrides an earlier mark, so a name seen both as a
      // file and as a folder is listed as a folder.
      entries[std::string(rest.substr(0, slash))] = true;
    }
  };
  // Keys sharing a prefix are neighbours in the sorted map, so the scan starts at the first and
  // stops at the first mismatch.
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it) {
    collect(it->first);
  }
  std::vector<DirEntry> out;
  out.reserve(entries.size());
  // The map restores name order: by path "sub-x.md" comes before "sub/y.md", yet "sub" must be
  // listed before "sub-x.md".
  for (auto& [name, is_dir] : entries) out.push_back({name, is_dir});
  return out;
}

std::vector<std::string> EmbeddedFS::WalkFiles(std::string_view root) const {
  std::vector<std::string> out;
  const auto p = Normalize(root);
  if (!p || !dirs_.contains(*p)) return out;
  const std::string prefix = *p == "." ? "" : std::string(*p) + "/";
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it) {
    out.push_back(it->first);
  }
  return out;
}

const EmbeddedFS& Bundled() {
  // Built on the first call; the language makes that initialization happen once even when threads
  // race to it.
  static const EmbeddedFS fs(BundledFileTable());
  return fs;
}

}  // namespace velmar::resources
