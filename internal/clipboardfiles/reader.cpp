/*
 * Reads the file list off the desktop clipboard and turns it into file references. SystemReader
 * asks which targets are on offer, reads the first preferred one and hands its text to
 * pathsFromURIList, which yields decoded paths without touching the file system. Collect works
 * with any Reader and leaves the checks on the files to Resolve.
 */
#include "internal/clipboardfiles/reader.h"

#include <algorithm>
#include <array>

#include "internal/base/text.h"
#include "internal/httpserver/url.h"

namespace velmar::clipboardfiles {
namespace {

// The file-list targets, in the order they are preferred.
constexpr std::array<std::string_view, 2> kFileListTargets = {"text/uri-list", "x-special/gnome-copied-files"};
constexpr std::string_view kFileScheme = "file://";

}  // namespace

std::vector<std::string> pathsFromURIList(std::string_view text) {
  std::vector<std::string> paths;
  for (std::string_view line : base::Split(text, '\n')) {
    // Splitting at LF leaves the CR of a CR LF line end in place, and trimming removes it.
    line = base::TrimSpace(line);
    if (line.empty() || line.starts_with('#') || !line.starts_with(kFileScheme)) continue;
    line.remove_prefix(kFileScheme.size());
    const size_t slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view host = line.substr(0, slash);
    if (!host.empty() && base::ToLowerASCII(host) != "localhost") continue;
    // The host is split off before decoding, so an encoded slash cannot move the border between
    // host and path.
    base::Result<std::string> path = httpserver::PathUnescape(line.substr(slash));
    // Validate passes the path on as a C string, which would end at an embedded NUL and name
    // another file.
    if (!path || path->find('\0') != std::string::npos) continue;
    paths.push_back(std::move(*path));
  }
  return paths;
}

base::Result<std::vector<std::string>> SystemReader::ReadPaths() {
  const base::Context ctx = base::Context::Background();
  auto targets = clipboard_.Targets(ctx);
  if (!targets) return base::Fail(base::Error::Wrap("读取剪贴板文件失败", targets.error()));
  for (std::string_view target : kFileListTargets) {
    if (std::find(targets->begin(), targets->end(), target) == targets->end()) continue;
    auto list = clipboard_.Read(ctx, target);
    if (!list) return base::Fail(base::Error::Wrap("读取剪贴板文件失败", list.error()));
    // The first target on offer decides, even when its list yields no path.
    return pathsFromURIList(*list);
  }
  return std::vector<std::string>{};
}

base::Result<std::vector<FileReference>> Collect(Reader* reader) {
  if (reader == nullptr || !reader->Supported()) return std::vector<FileReference>{};
  VELMAR_ASSIGN_OR_RETURN(const std::vector<std::string> paths, reader->ReadPaths());
  return Resolve(paths);
}

}  // namespace velmar::clipboardfiles
