/*
 * Resolves a program name to a file by building candidate paths and asking search.isFile about
 * each. A name containing a folder goes straight to findExecutable and may stay relative. A bare
 * name is joined to each PATH folder in turn, and the first hit ends the search, as a result if
 * absolute and as an error if not. The working folder is probed last, only to choose between two
 * error texts.
 */
#include "internal/platform/windows_look_path.h"

#include <cctype>
#include <optional>
#include <vector>

#include "internal/base/text.h"

namespace velmar::platform {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\..." or "C:/..." or a UNC "\\server\share".
bool isAbsoluteWindowsPath(std::string_view path) {
  // "C:tools" fails here because its third character is no separator: it depends on the drive's
  // current folder.
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      isSeparator(path[2])) {
    return true;
  }
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

bool hasExtension(std::string_view file) {
  // A dot counts only after the last separator: in "C:\a.b\srv" the dot is at 4 and the separator
  // at 6, so there is no extension.
  const size_t last_separator = file.find_last_of("\\/:");
  const size_t dot = file.rfind('.');
  return dot != std::string_view::npos && (last_separator == std::string_view::npos || dot > last_separator);
}

// The file itself when it has an extension and exists, else the first existing file + extension.
std::optional<std::string> findExecutable(const std::string& file, const std::vector<std::string>& extensions,
                                          const WindowsSearch& search) {
  // A miss falls through to the list, so "node.v2" can still become "node.v2.EXE". A file without
  // an extension is never returned bare, even if it exists.
  if (hasExtension(file) && search.isFile(file)) return file;
  for (const std::string& extension : extensions) {
    std::string candidate = file + extension;
    if (search.isFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string inFolder(std::string_view folder, std::string_view file) {
  std::string joined(folder);
  if (!joined.empty() && !isSeparator(joined.back())) joined += '\\';
  return joined + std::string(file);
}

base::Error lookupError(std::string_view program, std::string_view reason) {
  return base::Error::New("exec: \"" + std::string(program) + "\": " + std::string(reason));
}

// The extensions tried, in order, with their case as listed.
std::vector<std::string> executableExtensions(std::string_view pathext) {
  std::vector<std::string> extensions;
  for (std::string_view item : base::Split(pathext, ';')) {
    item = base::TrimSpace(item);
    if (item.empty()) continue;
    extensions.push_back(item.starts_with('.') ? std::string(item) : "." + std::string(item));
  }
  // Also reached when the list holds nothing but blanks and semicolons.
  if (extensions.empty()) return {".com", ".exe", ".bat", ".cmd"};
  return extensions;
}

}  // namespace

base::Result<std::string> WindowsLookPath(std::string_view program, const WindowsSearch& search) {
  const std::vector<std::string> extensions = executableExtensions(search.pathext);
  const std::string file(program);
  if (file.find_first_of(":\\/") != std::string::npos) {
    if (auto found = findExecutable(file, extensions, search)) return *found;
    return base::Fail(lookupError(program, "file does not exist"));
  }
  const base::Error relative =
      lookupError(program, "cannot run executable found relative to current directory");
  for (std::string_view folder : base::Split(search.path, ';')) {
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    if (folder.empty()) continue;
    if (auto found = findExecutable(inFolder(folder, file), extensions, search)) {
      // A relative hit stops the search even if a later absolute folder has the program too; going
      // on would hide which file PATH names first.
      if (!isAbsoluteWindowsPath(*found)) return base::Fail(relative);
      return *found;
    }
  }
  // Runs after the loop so that a copy in the working folder cannot spoil an absolute match from
  // PATH.
  if (findExecutable(inFolder(".", file), extensions, search)) return base::Fail(relative);
  return base::Fail(lookupError(program, "executable file not found in %PATH%"));
}

}  // namespace velmar::platform
